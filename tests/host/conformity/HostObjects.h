#pragma once

// Host-side VST3 objects the conformity tests hand to the plug-in: parameter change
// queues, a component handler, a relaying connection proxy and a sizeable stream.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace wavecask::vst3test
{

using namespace Steinberg;

// The SDK's interfaces have no virtual destructors; host objects are only ever deleted
// through HostObject's own virtual destructor in release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting and queryInterface for host objects implementing the given interfaces.
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    HostObject() = default;
    HostObject (const HostObject&) = delete;
    HostObject& operator= (const HostObject&) = delete;
    virtual ~HostObject() = default;

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        *obj = nullptr;
        const bool found = (tryInterface<Interfaces> (wanted, obj) || ...);
        if (! found && FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
            *obj = static_cast<FUnknown*> (static_cast<First*> (this));
        if (*obj == nullptr)
            return kNoInterface;
        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return ++refCount; }

    uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;
        if (remaining == 0)
            delete this;
        return remaining;
    }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    template <typename I>
    bool tryInterface (const TUID wanted, void** obj)
    {
        if (! FUnknownPrivate::iidEqual (wanted, I::iid))
            return false;
        *obj = static_cast<I*> (this);
        return true;
    }

    // The plug-in may call back from its own threads.
    std::atomic<uint32> refCount { 1 };
};

// One parameter's points for one block, kept in offset order as the VST3 rules require.
class ParamValueQueue final : public HostObject<Vst::IParamValueQueue>
{
public:
    explicit ParamValueQueue (Vst::ParamID idIn) : id (idIn) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override;

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

// The set of queues of one block, for input (host to plug-in) or output changes.
class ParameterChanges final : public HostObject<Vst::IParameterChanges>
{
public:
    ParameterChanges() = default;
    ~ParameterChanges() override;

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    // Host convenience: one point for a parameter (creating its queue when needed).
    void add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value);
    void clear();

    struct Point { Vst::ParamID id; int32 offset; Vst::ParamValue value; };
    std::vector<Point> allPoints();

private:
    std::vector<ParamValueQueue*> queues;
};

// Takes the controller's calls to its host. The plug-in may call it from its own message
// thread, so it keeps no state that would need a lock.
class ComponentHandler final : public HostObject<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
};

// Stands between component and controller, as hosts that keep them apart do, and
// passes messages on.
class ConnectionProxy final : public HostObject<Vst::IConnectionPoint>
{
public:
    explicit ConnectionProxy (Vst::IConnectionPoint* sourceIn) : source (sourceIn) {}

    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override;
    tresult PLUGIN_API notify (Vst::IMessage* message) override;

    // Connects the source to this proxy and this proxy to the destination.
    tresult connectTo (Vst::IConnectionPoint* destinationIn);
    tresult disconnectBoth();
    int relayedMessages() const { return relayed; }

private:
    IPtr<Vst::IConnectionPoint> source, destination;
    int relayed = 0;
};

// A memory stream that also reports its size (ISizeableStream), as many hosts' streams do.
class SizedStream final : public HostObject<IBStream, ISizeableStream>
{
public:
    SizedStream() = default;
    explicit SizedStream (std::vector<char> initial) : data (std::move (initial)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;
    tresult PLUGIN_API getStreamSize (int64& size) override;
    tresult PLUGIN_API setStreamSize (int64 size) override;

    const std::vector<char>& bytes() const { return data; }

private:
    std::vector<char> data;
    int64 cursor = 0;
};

#pragma GCC diagnostic pop

// UTF-16 strings of the VST3 interfaces to and from UTF-8.
std::string toUtf8 (const Vst::TChar* text);
std::u16string toUtf16 (const std::string& text);

} // namespace wavecask::vst3test
