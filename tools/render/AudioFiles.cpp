/*
 * Loads audio files as stereo buffers and saves buffers as float WAV, reporting failure to open a
 * file or create a writer through the error text.
 */
#include "AudioFiles.h"

namespace wavecask::host
{

bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read audio from " + file.getFullPathName();
        return false;
    }
    const auto length = static_cast<int> (reader->lengthInSamples);
    buffer.setSize (2, length);
    reader->read (&buffer, 0, length, 0, true, true);
    // A mono source fills only one channel of its own, so the second is made a copy of the first.
    if (reader->numChannels == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, length);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    // createOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for " + file.getFullPathName();
        return false;
    }
    // Only a successfully created writer takes the stream; on the failure path above, the
    // unique_ptr still frees it.
    stream.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

} // namespace wavecask::host
