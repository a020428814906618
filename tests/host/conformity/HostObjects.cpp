/*
 * Implements the host's side of several VST3 interfaces, for tests that talk to a plug-in
 * directly. Parameter changes are collected in one queue per parameter ID, each sorted by sample
 * offset, which a plug-in can read and the tests can list. A connection proxy stands between two
 * connection points and counts the messages it passes on, and a growable memory stream carries
 * state. The text helpers convert between the interface's UTF-16 strings and UTF-8.
 */
#include "HostObjects.h"

#include <algorithm>
#include <cstring>

namespace wavecask::vst3test
{

tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return kInvalidArgument;
    sampleOffset = points[static_cast<size_t> (index)].first;
    value = points[static_cast<size_t> (index)].second;
    return kResultOk;
}

// The binary search relies on the points staying sorted by offset, and inserting at the found
// place keeps them so. With points at 0 and 64, adding 32 returns index 1 and moves 64 to index 2,
// so an index returned earlier may no longer fit.
tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // A later point at the same offset replaces the earlier one.
    auto at = std::lower_bound (points.begin(), points.end(), sampleOffset,
                                [] (const auto& point, int32 offset) { return point.first < offset; });
    if (at != points.end() && at->first == sampleOffset)
        at->second = value;
    else
        at = points.insert (at, { sampleOffset, value });
    index = static_cast<int32> (at - points.begin());
    return kResultOk;
}

ParameterChanges::~ParameterChanges() { clear(); }

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || index >= getParameterCount())
        return nullptr;
    return queues[static_cast<size_t> (index)];
}

// Asking twice for the same ID returns the same queue, so a parameter never has two. The container
// keeps the pointer and releases it in clear(); a caller that needs the queue for longer must hold
// its own reference.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
        if (queues[i]->getParameterId() == id)
        {
            index = static_cast<int32> (i);
            return queues[i];
        }
    queues.push_back (new ParamValueQueue (id));
    index = static_cast<int32> (queues.size() - 1);
    return queues.back();
}

void ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    int32 queueIndex = 0, pointIndex = 0;
    addParameterData (id, queueIndex)->addPoint (sampleOffset, value, pointIndex);
}

void ParameterChanges::clear()
{
    // Each reference has to be given up before the pointers are dropped, or the queues would leak.
    for (auto* queue : queues)
        queue->release();
    queues.clear();
}

// The list is ordered by queue first, then by offset. If ID 5 is added at offset 100 and then ID 3
// at offset 0, ID 5 still comes first.
std::vector<ParameterChanges::Point> ParameterChanges::allPoints()
{
    std::vector<Point> result;
    for (auto* queue : queues)
        for (int32 i = 0; i < queue->getPointCount(); ++i)
        {
            Point point { queue->getParameterId(), 0, 0.0 };
            queue->getPoint (i, point.offset, point.value);
            result.push_back (point);
        }
    return result;
}

tresult PLUGIN_API ConnectionProxy::connect (Vst::IConnectionPoint* other) { return connectTo (other); }

tresult PLUGIN_API ConnectionProxy::disconnect (Vst::IConnectionPoint*) { return disconnectBoth(); }

tresult PLUGIN_API ConnectionProxy::notify (Vst::IMessage* message)
{
    if (destination == nullptr)
        return kResultFalse;
    // Counts the attempt, so a message the destination rejects is included, while one sent with no
    // destination is not.
    ++relayed;
    return destination->notify (message);
}

tresult ConnectionProxy::connectTo (Vst::IConnectionPoint* destinationIn)
{
    if (destinationIn == nullptr || destination != nullptr)
        return kInvalidArgument;
    // Set before the source learns of the proxy, so a message it sends while connecting already
    // has somewhere to go. Only the source is connected, which makes the relay one-way.
    destination = destinationIn;
    return source->connect (this);
}

tresult ConnectionProxy::disconnectBoth()
{
    if (destination == nullptr)
        return kResultFalse;
    // The destination is cleared after this call, so messages the source sends while disconnecting
    // are still relayed.
    const auto result = source->disconnect (this);
    destination = nullptr;
    return result;
}

tresult PLUGIN_API SizedStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0 || (numBytes > 0 && buffer == nullptr))
        return kInvalidArgument;
    // The cursor may lie past the end after a seek, so the difference is held at 0. With 10 bytes
    // and the cursor at 8, a request for 4 copies 2 and still returns kResultOk; the caller learns
    // of the end only from numBytesRead.
    const auto available = std::max<int64> (0, static_cast<int64> (data.size()) - cursor);
    const auto count = static_cast<int32> (std::min<int64> (numBytes, available));
    if (count > 0)
        std::memcpy (buffer, data.data() + cursor, static_cast<size_t> (count));
    cursor += count;
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultOk;
}

tresult PLUGIN_API SizedStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || (numBytes > 0 && buffer == nullptr))
        return kInvalidArgument;
    // Writing past the end grows the data, and resize() fills any gap with zeros. With 10 bytes
    // and the cursor at 12, writing 4 gives 16 bytes, of which 10 and 11 are zero.
    const auto end = static_cast<size_t> (cursor) + static_cast<size_t> (numBytes);
    if (end > data.size())
        data.resize (end);
    if (numBytes > 0)
        std::memcpy (data.data() + cursor, buffer, static_cast<size_t> (numBytes));
    cursor += numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API SizedStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 target = pos;
    if (mode == kIBSeekCur)
        target = cursor + pos;
    else if (mode == kIBSeekEnd)
        target = static_cast<int64> (data.size()) + pos;
    else if (mode != kIBSeekSet)
        return kInvalidArgument;
    // Only a position before the start is refused, and then the cursor stays where it was. Seeking
    // beyond the end is allowed and does not change the size.
    if (target < 0)
        return kResultFalse;
    cursor = target;
    if (result != nullptr)
        *result = cursor;
    return kResultOk;
}

tresult PLUGIN_API SizedStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = cursor;
    return kResultOk;
}

tresult PLUGIN_API SizedStream::getStreamSize (int64& size)
{
    size = static_cast<int64> (data.size());
    return kResultOk;
}

tresult PLUGIN_API SizedStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    data.resize (static_cast<size_t> (size));
    // After shrinking, the cursor is pulled back to the new end; growing leaves it in place.
    cursor = std::min (cursor, size);
    return kResultOk;
}

std::string toUtf8 (const Vst::TChar* text)
{
    std::string result;
    if (text == nullptr)
        return result;
    for (size_t i = 0; text[i] != 0; ++i)
    {
        uint32 c = static_cast<char16_t> (text[i]);
        // Joins a surrogate pair into one code point: D83D DE00 becomes 10000 + F400 + 200 = 1F600
        // in hexadecimal. Looking one unit ahead stays within the string, because the terminating
        // zero fails the range test. The ++i consumes the second half.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t> (text[++i]) - 0xDC00);
        if (c < 0x80)
            result += static_cast<char> (c);
        else if (c < 0x800)
        {
            result += static_cast<char> (0xC0 | (c >> 6));
            result += static_cast<char> (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            result += static_cast<char> (0xE0 | (c >> 12));
            result += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char> (0x80 | (c & 0x3F));
        }
        else
        {
            result += static_cast<char> (0xF0 | (c >> 18));
            result += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
            result += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            result += static_cast<char> (0x80 | (c & 0x3F));
        }
    }
    return result;
}

std::u16string toUtf16 (const std::string& text)
{
    std::u16string result;
    for (size_t i = 0; i < text.size();)
    {
        const auto b = static_cast<unsigned char> (text[i]);
        uint32 c = b;
        size_t extra = 0;
        // The lead byte tells how many bytes follow, and the tests run from the highest range down
        // because each lower bound also admits the longer forms. Continuation bytes are not
        // verified, so the text is expected to be valid UTF-8.
        if (b >= 0xF0) { c = b & 0x07u; extra = 3; }
        else if (b >= 0xE0) { c = b & 0x0Fu; extra = 2; }
        else if (b >= 0xC0) { c = b & 0x1Fu; extra = 1; }
        // The second condition stops at the end of the text if a sequence is cut short.
        for (size_t k = 1; k <= extra && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char> (text[i + k]) & 0x3Fu);
        i += extra + 1;
        if (c >= 0x10000)
        {
            // Splits the 20 bits left after the subtraction into two halves of 10: 1F600 becomes
            // F600, which gives D83D and DE00.
            c -= 0x10000;
            result += static_cast<char16_t> (0xD800 + (c >> 10));
            result += static_cast<char16_t> (0xDC00 + (c & 0x3FF));
        }
        else
            result += static_cast<char16_t> (c);
    }
    return result;
}

} // namespace wavecask::vst3test
