/*
 * Saves processor state to a binary blob, restores it and compares the parameter values and
 * program index. The blob is a four-byte magic, a four-byte little-endian text length, XML text
 * and a closing zero byte. The helpers take it apart or turn a processor into a comparable list of
 * values. Later tests feed in damaged or hand-built blobs: those refused as a whole must leave the
 * state as it was, while single bad values inside a readable blob must end as defaults or within
 * range.
 */
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <random>

using namespace wavecask;
using namespace wavecask::test;

namespace
{
    juce::MemoryBlock saveState (WavecaskProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    // Values come in the processor's parameter order and in real units, so the lists of two
    // processors can be compared element by element.
    std::vector<float> allValues (WavecaskProcessor& processor)
    {
        std::vector<float> v;
        for (auto* p : processor.getParameters())
            v.push_back (dynamic_cast<juce::RangedAudioParameter*> (p)->convertFrom0to1 (p->getValue()));
        return v;
    }

    // Assembles the number from single bytes, so the result does not depend on the machine's byte
    // order: 56 43 32 21 becomes 0x21324356. Each byte is widened to unsigned before shifting,
    // because a high last byte would overflow a signed int.
    juce::uint32 readLittleEndian (const juce::MemoryBlock& b, size_t offset)
    {
        const auto* d = static_cast<const juce::uint8*> (b.getData()) + offset;
        return static_cast<juce::uint32> (d[0]) | (static_cast<juce::uint32> (d[1]) << 8) | (static_cast<juce::uint32> (d[2]) << 16)
               | (static_cast<juce::uint32> (d[3]) << 24);
    }

    // The text starts after the eight header bytes, and its length comes from bytes 4 to 7. The
    // blob must hold that many bytes, so this suits blobs that are known to be whole.
    juce::String xmlText (const juce::MemoryBlock& blob)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, static_cast<int> (readLittleEndian (blob, 4)));
    }
}

TEST (State, BlobLayoutByteForByte)
{
    WavecaskProcessor processor;
    const auto blob = saveState (processor);
    // Nine bytes would be a header, empty text and the closing zero. The assertion stops the test
    // before the reads below could run past a shorter blob.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (readLittleEndian (blob, 0), 0x21324356u);
    EXPECT_EQ (std::string (static_cast<const char*> (blob.getData()), 4), "VC2!");
    const auto length = readLittleEndian (blob, 4);
    // The stored length counts the text alone, not the header or the closing zero.
    EXPECT_EQ (blob.getSize(), 8u + length + 1u);
    EXPECT_EQ (static_cast<const char*> (blob.getData())[8 + length], 0);

    const auto text = xmlText (blob);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Wavecask"));
    // The fallback of 99 tells a missing attribute apart from a stored -1.
    EXPECT_EQ (xml->getIntAttribute ("program", 99), -1);
    EXPECT_EQ (xml->getNumChildElements(), 112);
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_TRUE (child->hasAttribute ("value"));
        ids.add (child->getStringAttribute ("id"));
    }
    // Together with the child count, this shows that a parameter cannot be left out of the saved
    // state.
    for (auto* p : processor.getParameters())
        EXPECT_TRUE (ids.contains (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()));
}

TEST (State, RoundTripRestoresEveryParameterAndTheProgram)
{
    WavecaskProcessor source;
    source.setCurrentProgram (60);
    // These edits follow the preset, so the blob must carry both the changed values and the index
    // 60, which editing does not clear.
    setParam (source, "eq3_gain", -7.5f);
    setParam (source, "output", 3.0f);
    setParam (source, "fsShift", -123.0f);
    setParam (source, "syncNote", 20.0f);
    const auto blob = saveState (source);

    WavecaskProcessor target;
    target.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    // The comparison is exact, so the text form of a value must keep enough digits to give back
    // the same float.
    EXPECT_EQ (allValues (target), allValues (source));
    EXPECT_EQ (target.currentProgramIndex(), 60);
    // Saving the restored processor must give the same bytes, so repeated saves and restores
    // cannot drift.
    EXPECT_EQ (saveState (target), blob);
}

TEST (State, FreshStateHoldsProgramMinusOne)
{
    WavecaskProcessor source;
    const auto blob = saveState (source);
    WavecaskProcessor target;
    // Starting from program 5 shows that the -1 comes from the blob and is not just the initial
    // value.
    target.setCurrentProgram (5);
    target.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (target.currentProgramIndex(), -1);
    EXPECT_EQ (target.getCurrentProgram(), 0);
}

TEST (State, GarbageChangesNothing)
{
    WavecaskProcessor processor;
    processor.setCurrentProgram (77);
    // 33 differs from the default of 50, so a blob that wrongly reset the parameters would be
    // noticed.
    setParam (processor, "mix", 33.0f);
    const auto before = allValues (processor);
    const auto good = saveState (processor);

    // Replaces bytes 4 to 7 and leaves the magic and text intact, so the length is the sole thing
    // wrong. A length of -5 is written as FB FF FF FF.
    auto withLength = [&] (juce::int32 length) {
        juce::MemoryBlock b (good);
        juce::ByteOrder::littleEndianInt (b.getData()); // keep the magic
        auto* d = static_cast<juce::uint8*> (b.getData());
        for (int i = 0; i < 4; ++i)
            d[4 + i] = static_cast<juce::uint8> ((static_cast<juce::uint32> (length) >> (8 * i)) & 0xff);
        return b;
    };
    // A properly packed blob with a foreign root tag. If it were accepted, the program would
    // become 3 and "mix", which has no value here, would fall back to 50.
    auto otherRoot = [&] {
        juce::XmlElement xml ("SomeOtherPlugin");
        xml.setAttribute ("program", 3);
        xml.createNewChildElement ("PARAM")->setAttribute ("id", "mix");
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (xml, b);
        return b;
    };
    auto wrongMagic = [&] {
        juce::MemoryBlock b (good);
        static_cast<char*> (b.getData())[0] = 'X';
        return b;
    };
    // Overwrites the text but keeps the header and closing zero, so the blob passes the outer
    // checks and has to be refused when parsed.
    auto notXml = [&] {
        juce::MemoryBlock b (good);
        auto* d = static_cast<char*> (b.getData());
        for (size_t i = 8; i < b.getSize() - 1; ++i)
            d[i] = '#';
        return b;
    };
    // The fixed seed repeats the same bytes on each run, so a failure can be reproduced.
    std::mt19937 random (1234);
    juce::MemoryBlock randomBytes (4096);
    for (size_t i = 0; i < randomBytes.getSize(); ++i)
        static_cast<juce::uint8*> (randomBytes.getData())[i] = static_cast<juce::uint8> (random());

    // The first eight bytes of a good blob promise text that is not there, and the first 200 cut
    // the XML off before its root closes.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> blobs {
        { "empty", juce::MemoryBlock() }, { "8 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic() }, { "length 0", withLength (0) }, { "negative length", withLength (-5) },
        { "not xml", notXml() }, { "other root", otherRoot() }, { "random bytes", randomBytes },
        { "truncated xml", juce::MemoryBlock (good.getData(), 200) } };

    // The same processor receives the blobs in turn, so damage done by one would also show in the
    // checks after the next.
    for (const auto& [what, blob] : blobs)
    {
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (allValues (processor), before) << what;
        EXPECT_EQ (processor.currentProgramIndex(), 77) << what;
    }
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (allValues (processor), before);
}

TEST (State, LengthBeyondTheDataIsReadToTheEnd)
{
    WavecaskProcessor source;
    setParam (source, "mix", 12.0f);
    auto blob = saveState (source);
    auto* d = static_cast<juce::uint8*> (blob.getData());
    // With the top byte of the length left as it was, this claims 65535 bytes of text, more than
    // the blob holds. Reading has to stop at the end of the data, and the complete XML there still
    // restores.
    d[4] = 0xff;
    d[5] = 0xff;
    d[6] = 0x00;
    WavecaskProcessor target;
    target.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_FLOAT_EQ (rawValue (target, "mix"), 12.0f);
}

TEST (State, MissingOrNonFiniteValuesTakeTheDefaultAndAbsentParamsKeepTheirValue)
{
    WavecaskProcessor processor;
    // All four start away from their defaults, so a reset, a restored value and an untouched one
    // can be told apart.
    setParam (processor, "chRate", 5.0f);
    setParam (processor, "mix", 10.0f);
    setParam (processor, "width", 20.0f);
    setParam (processor, "output", -3.0f);

    juce::XmlElement xml ("Wavecask");
    xml.setAttribute ("program", 12);
    // A null value leaves the attribute out altogether, which is a different case from an empty
    // one.
    auto add = [&] (const char* id, const char* value) {
        auto* e = xml.createNewChildElement ("PARAM");
        e->setAttribute ("id", id);
        if (value != nullptr)
            e->setAttribute ("value", value);
    };
    add ("chRate", nullptr);   // no value: default
    add ("mix", "nan");        // not finite: default
    // 1e999 is too large for a double and reads as infinity.
    add ("width", "1e999");    // not finite: default
    add ("eq1_gain", "-inf");  // not finite: default
    add ("flDepth", "250");    // out of range: snapped
    add ("nonsense", "3");     // no such parameter: ignored
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_NEAR (rawValue (processor, "chRate"), 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ (rawValue (processor, "mix"), 50.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "width"), 100.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "eq1_gain"), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "flDepth"), 100.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "output"), -3.0f); // absent: unchanged
    // Bad values do not spoil the rest of the blob: its program index is still taken over.
    EXPECT_EQ (processor.currentProgramIndex(), 12);
}

TEST (State, MutatedBlobsNeverCrashOrLeaveAParameterOutOfRange)
{
    WavecaskProcessor source;
    source.setCurrentProgram (100);
    const auto good = saveState (source);
    const auto text = xmlText (good);
    std::mt19937 random (99);
    // The numbers sit at the edges of what a float can hold: 1e40 exceeds its largest value of
    // about 3.4e38, and 1e-45 is close to its smallest. The quote and angle brackets attack the
    // markup itself.
    const juce::StringArray tokens { "nan", "inf", "-inf", "1e40", "-1e40", "", "\"", "<", ">", "&amp;", "0x10", "-0", "9999999999",
                                     "PARAM", "value", "id", "program", "Wavecask", "\xc3\x28", "1e-45" };

    // One target takes the damage of all rounds, so a bad value that slipped in could also upset
    // later restores.
    WavecaskProcessor target;
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob;
        if (round % 2 == 0)
        {
            // Byte-level damage: flips, insertions, truncation.
            blob = good;
            auto* d = static_cast<juce::uint8*> (blob.getData());
            const int edits = 1 + static_cast<int> (random() % 8);
            // Flips one bit of one byte, which may hit the magic, the length, the text or the
            // closing zero.
            for (int e = 0; e < edits; ++e)
                d[random() % blob.getSize()] ^= static_cast<juce::uint8> (1u << (random() % 8));
            // About one in four of these blobs is also cut short, to any size from zero up to one
            // byte less than it had.
            if (random() % 4 == 0)
                blob.setSize (random() % blob.getSize());
        }
        else
        {
            // Text-level damage that keeps the blob parseable: odd tokens in attribute values.
            auto damaged = text;
            const int edits = 1 + static_cast<int> (random() % 6);
            for (int e = 0; e < edits; ++e)
            {
                // The search starts at a random character and finds the next value attribute; if
                // none follows, this edit is skipped.
                const int at = damaged.indexOf (static_cast<int> (random() % static_cast<unsigned> (damaged.length())), "value=\"");
                if (at < 0)
                    continue;
                // Seven is the length of value=" so start is the first character inside the quotes
                // and end is the closing quote. The token replaces what lies between them.
                const int start = at + 7;
                const int end = damaged.indexOfChar (start, '"');
                damaged = damaged.substring (0, start) + tokens[static_cast<int> (random() % static_cast<unsigned> (tokens.size()))]
                          + damaged.substring (end);
            }
            // Tokens that break the markup end the round here, so what goes on is readable XML
            // with odd values.
            auto xml = juce::parseXML (damaged);
            if (xml == nullptr)
                continue;
            // Packing the element again writes a matching header, so these blobs get past the
            // outer checks and test how values are handled.
            juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        }

        target.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        for (auto* p : target.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const float v = *target.getValueTreeState().getRawParameterValue (ranged->getParameterID());
            // Assertions stop at the first bad value, and the messages name the parameter; the
            // round number helps to find the blob again.
            ASSERT_TRUE (std::isfinite (v)) << ranged->getParameterID() << " round " << round;
            ASSERT_GE (v, ranged->getNormalisableRange().start) << ranged->getParameterID();
            ASSERT_LE (v, ranged->getNormalisableRange().end) << ranged->getParameterID();
        }
    }
}

TEST (State, ARepeatedAttributeRestoresWhatTheNextSaveWrites)
{
    // A damaged blob may name an attribute twice. The first is the one used, and the next
    // save must say the same, or a save and restore would change the settings.
    WavecaskProcessor processor;
    // The root repeats "program", the first entry repeats "value" and the second repeats "id".
    const auto xml = juce::parseXML ("<Wavecask program=\"3\" program=\"7\"><PARAM id=\"mix\" value=\"80\" value=\"20\"/>"
                                     "<PARAM id=\"output\" id=\"width\" value=\"6\"/></Wavecask>");
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_FLOAT_EQ (rawValue (processor, "mix"), 80.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "output"), 6.0f);
    // The 6 went to "output", the first ID of its entry, so "width" stays at its default.
    EXPECT_FLOAT_EQ (rawValue (processor, "width"), 100.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 3);

    // The second half saves what was restored and loads it again: values, program and bytes must
    // all stay the same.
    const auto before = allValues (processor);
    const auto saved = saveState (processor);
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (allValues (processor), before);
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (saveState (processor), saved);
}

TEST (State, ABlobWhoseTextIsNotUtf8IsIgnored)
{
    // The framework's XML parser steps through the text a character at a time; on bytes
    // that are not UTF-8 it misreads them and can run past the end of the text.
    WavecaskProcessor processor;
    const auto before = allValues (processor);
    // B0 is a continuation byte with no lead byte before it, and the closing F0 begins a four-byte
    // sequence that never comes. The "output" entry is sound, so a partial restore would show as
    // -6.
    const char text[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Wavecask program=\"5\"><PARAM id=\"mix\" value=\"10\xB0.0\"/>"
                        "<PARAM id=\"output\" value=\"-6.0\"/></Wavecask>\xF0";
    juce::MemoryOutputStream blob;
    // The blob is written by hand because packing an XML element could not produce these broken
    // bytes. writeInt() stores little-endian, as the header needs.
    blob.writeInt (0x21324356);
    // The length leaves out the terminating zero of the literal, while the write below includes it
    // as the blob's closing byte.
    blob.writeInt (static_cast<int> (sizeof (text) - 1));
    blob.write (text, sizeof (text));
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
    EXPECT_EQ (allValues (processor), before);
    EXPECT_EQ (processor.currentProgramIndex(), -1);
}

TEST (State, ABlobWithAnInstructionInsideItsRootIsIgnored)
{
    // The framework's XML parser skips a processing instruction inside an element, then
    // rolls back over it to keep the text that follows, for ever.
    WavecaskProcessor processor;
    const auto before = allValues (processor);
    // Saved blobs also begin with a <?xml ...?> declaration, so the refusal must depend on the
    // instruction being inside the root. Without it, this blob would set "mix" to 10 and the
    // program to 5.
    const char text[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Wavecask program=\"5\"><PARAM id=\"mix\" value=\"10.0\"/>"
                        "<?x?>y</Wavecask>";
    juce::MemoryOutputStream blob;
    blob.writeInt (0x21324356);
    blob.writeInt (static_cast<int> (sizeof (text) - 1));
    blob.write (text, sizeof (text));
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
    EXPECT_EQ (allValues (processor), before);
    EXPECT_EQ (processor.currentProgramIndex(), -1);
}

TEST (State, ARestoredProgramOutsideTheTableCountsAsNone)
{
    // 152 is one past the last preset; the others lie far above the table and below -1.
    for (int program : { 152, 99999, -7 })
    {
        juce::XmlElement xml ("Wavecask");
        xml.setAttribute ("program", program);
        auto* p = xml.createNewChildElement ("PARAM");
        p->setAttribute ("id", "mix");
        p->setAttribute ("value", 25.0);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);

        WavecaskProcessor processor;
        // Program 3 is chosen first, so -1 afterwards shows that the restore cleared it instead of
        // keeping the old index.
        processor.setCurrentProgram (3);
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_FLOAT_EQ (rawValue (processor, "mix"), 25.0f) << program; // the values still restore
        EXPECT_EQ (processor.currentProgramIndex(), -1) << program;
        EXPECT_EQ (processor.getCurrentProgram(), 0) << program;
    }
}
