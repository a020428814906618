/*
 * Builds a plug-in pair the way a host does and then drives audio through it. Creation runs in a
 * fixed order: component, buses, processor, controller, handler, connection, state hand-over,
 * parameter list. A step that fails drops the half-built instance, whose destructor undoes what
 * was done so far. State travels as byte vectors through in-memory streams. The audio half keeps
 * buffers whose channel pointers are taken once, and a running frame position that successive
 * blocks share.
 */
#include "PluginInstance.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <algorithm>
#include <cstring>

namespace wavecask::vst3test
{

// The first class of each category wins, because a filled slot is not overwritten. A category that
// does not occur leaves its optional empty.
FactoryClasses findClasses (IPluginFactory& factory)
{
    FactoryClasses classes;
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};
        // An index the factory refuses is skipped and does not end the search.
        if (factory.getClassInfo (i, &info) != kResultOk)
            continue;
        if (std::strcmp (info.category, kVstAudioEffectClass) == 0 && ! classes.audioModule)
            classes.audioModule = info;
        else if (std::strcmp (info.category, kVstComponentControllerClass) == 0 && ! classes.controller)
            classes.controller = info;
    }
    return classes;
}

IPtr<FUnknown> makeHostContext()
{
    // The SDK's host application ignores reference counting (addRef and release return 1):
    // it is meant to live as long as the host, so there is one for the whole process.
    static Vst::HostApplication host;
    return IPtr<FUnknown> (static_cast<FUnknown*> (&host));
}

std::unique_ptr<PluginInstance> PluginInstance::create (IPluginFactory& factory, Connection connection, std::string& error)
{
    // Owned from the start, so each early return below runs the destructor, which terminates and
    // releases whatever exists by then.
    std::unique_ptr<PluginInstance> plugin (new PluginInstance());
    const auto classes = findClasses (factory);
    if (! classes.audioModule)
    {
        error = "the factory has no audio module class";
        return nullptr;
    }

    plugin->hostContext = makeHostContext();

    void* object = nullptr;
    if (factory.createInstance (classes.audioModule->cid, Vst::IComponent::iid, &object) != kResultOk || object == nullptr)
    {
        error = "createInstance of the audio module class failed";
        return nullptr;
    }
    // owned takes over the reference createInstance returned without adding one; a plain IPtr
    // would leave the count one too high.
    plugin->component = owned (static_cast<Vst::IComponent*> (object));
    if (plugin->component->initialize (plugin->hostContext) != kResultOk)
    {
        // Cleared before returning so that the destructor does not call terminate on a component
        // whose initialize failed.
        plugin->component = nullptr;
        error = "IComponent::initialize failed";
        return nullptr;
    }

    // Buses flagged default-active are for the host to activate, and stay silent until it does.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
        for (int32 bus = 0; bus < plugin->component->getBusCount (Vst::kAudio, direction); ++bus)
        {
            Vst::BusInfo info {};
            // A bus whose info cannot be read, or that is not flagged, is passed over; only a
            // refused activation counts as an error.
            if (plugin->component->getBusInfo (Vst::kAudio, direction, bus, info) == kResultOk
                && (info.flags & Vst::BusInfo::kDefaultActive) != 0
                && plugin->component->activateBus (Vst::kAudio, direction, bus, true) != kResultOk)
            {
                error = "activateBus failed";
                return nullptr;
            }
        }

    plugin->processor = FUnknownPtr<Vst::IAudioProcessor> (plugin->component);
    if (plugin->processor == nullptr)
    {
        error = "the component has no IAudioProcessor";
        return nullptr;
    }

    TUID controllerId {};
    if (plugin->component->getControllerClassId (controllerId) == kResultOk)
    {
        // The variable still holds the component's pointer. Without the reset, a call that
        // returned kResultOk but wrote nothing would pass the null check with the wrong object.
        object = nullptr;
        if (factory.createInstance (controllerId, Vst::IEditController::iid, &object) == kResultOk && object != nullptr)
            plugin->controller = owned (static_cast<Vst::IEditController*> (object));
    }
    // Without a separate controller object the component itself is asked for IEditController; null
    // after this means neither way gave one.
    if (plugin->controller == nullptr)
        plugin->controller = FUnknownPtr<Vst::IEditController> (plugin->component);
    if (plugin->controller == nullptr)
    {
        error = "no edit controller";
        return nullptr;
    }
    if (plugin->controller->initialize (plugin->hostContext) != kResultOk)
    {
        // Cleared for the same reason as the component above: the destructor then skips its calls
        // on the controller.
        plugin->controller = nullptr;
        error = "IEditController::initialize failed";
        return nullptr;
    }

    plugin->handler = owned (new ComponentHandler());
    if (plugin->controller->setComponentHandler (plugin->handler) != kResultOk)
    {
        error = "setComponentHandler failed";
        return nullptr;
    }

    if (connection != Connection::none)
    {
        if (plugin->connect (connection) != kResultOk)
        {
            error = "connecting component and controller failed";
            return nullptr;
        }
        // The connection has to exist first, and the parameter list is read last, so that it
        // reflects a controller that has heard from its component.
        if (! plugin->syncControllerFromComponent())
        {
            error = "setComponentState failed";
            return nullptr;
        }
    }
    plugin->readParameters();
    return plugin;
}

// In proxied mode each proxy carries one direction: toController has the component as its source
// and the controller as its destination, toComponent the reverse. If either side lacks
// IConnectionPoint, nothing is connected and the mode stays none.
tresult PluginInstance::connect (Connection how)
{
    componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
    controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);
    if (componentPoint == nullptr || controllerPoint == nullptr)
        return kNoInterface;

    tresult first = kResultFalse, second = kResultFalse;
    if (how == Connection::direct)
    {
        first = componentPoint->connect (controllerPoint);
        second = controllerPoint->connect (componentPoint);
    }
    else
    {
        toController = owned (new ConnectionProxy (componentPoint));
        toComponent = owned (new ConnectionProxy (controllerPoint));
        first = toController->connectTo (controllerPoint);
        second = toComponent->connectTo (componentPoint);
    }
    // Recorded even when one side refused, so that disconnect still undoes the side that accepted.
    connection = how;
    return first == kResultOk && second == kResultOk ? kResultOk : kResultFalse;
}

// May be called repeatedly: the first call sets the mode to none, and later ones, such as the
// destructor's, return kResultOk at once. Both sides are disconnected even if the first refuses.
tresult PluginInstance::disconnect()
{
    if (connection == Connection::none)
        return kResultOk;
    tresult first = kResultFalse, second = kResultFalse;
    if (connection == Connection::direct)
    {
        first = componentPoint->disconnect (controllerPoint);
        second = controllerPoint->disconnect (componentPoint);
    }
    else
    {
        first = toController->disconnectBoth();
        second = toComponent->disconnectBoth();
        toController = nullptr;
        toComponent = nullptr;
    }
    connection = Connection::none;
    return first == kResultOk && second == kResultOk ? kResultOk : kResultFalse;
}

// Gives 0 for a direct connection and again after disconnect, which drops the proxies together
// with their counts. Read it while connected.
int PluginInstance::relayedMessages() const
{
    return (toController != nullptr ? toController->relayedMessages() : 0) + (toComponent != nullptr ? toComponent->relayedMessages() : 0);
}

// The two sides are separated before either is terminated, so neither can send a message to a
// terminated partner. The null checks cover instances that create gave up on halfway.
PluginInstance::~PluginInstance()
{
    disconnect();
    if (controller != nullptr)
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }
    if (component != nullptr)
        component->terminate();
    processor = nullptr;
    controller = nullptr;
    component = nullptr;
}

// The stored index is the controller's own. If the controller refuses index 3 of 5, the entry for
// index 4 sits at position 3 of the vector.
void PluginInstance::readParameters()
{
    parameters.clear();
    const auto count = controller->getParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        Parameter parameter { {}, i };
        if (controller->getParameterInfo (i, parameter.info) == kResultOk)
            parameters.push_back (parameter);
    }
}

std::optional<Vst::ParamID> PluginInstance::findByTitle (const std::string& title) const
{
    for (const auto& p : parameters)
        if (toUtf8 (p.info.title) == title)
            return p.info.id;
    return std::nullopt;
}

// Any shared bit counts as a match, and the first parameter in the controller's order wins.
std::optional<Vst::ParamID> PluginInstance::findByFlag (int32 flag) const
{
    for (const auto& p : parameters)
        if ((p.info.flags & flag) != 0)
            return p.info.id;
    return std::nullopt;
}

// The pointer leads into the parameters vector and is valid until that vector is changed.
const Vst::ParameterInfo* PluginInstance::info (Vst::ParamID id) const
{
    for (const auto& p : parameters)
        if (p.info.id == id)
            return &p.info;
    return nullptr;
}

// An empty result stands for a failed getState as well as for a component that wrote nothing.
std::vector<char> PluginInstance::componentState()
{
    auto stream = owned (new MemoryStream());
    if (component->getState (stream) != kResultOk)
        return {};
    return { stream->getData(), stream->getData() + stream->getSize() };
}

tresult PluginInstance::restoreComponentState (const std::vector<char>& bytes, bool sizedStream)
{
    if (sizedStream)
    {
        auto stream = owned (new SizedStream (bytes));
        return component->setState (stream);
    }
    auto stream = owned (new MemoryStream());
    int32 written = 0;
    stream->write (const_cast<char*> (bytes.data()), static_cast<int32> (bytes.size()), &written);
    // Writing left the position at the end; without the rewind the component would find nothing to
    // read.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    return component->setState (stream);
}

// Besides the hand-over at creation, the tests use this to see what the processor holds:
// afterwards getParamNormalized shows values that came from the component's state.
bool PluginInstance::syncControllerFromComponent()
{
    const auto bytes = componentState();
    if (bytes.empty())
        return false;
    auto stream = owned (new MemoryStream());
    int32 written = 0;
    stream->write (const_cast<char*> (bytes.data()), static_cast<int32> (bytes.size()), &written);
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    const auto result = controller->setComponentState (stream);
    return result == kResultOk || result == kNotImplemented;
}

std::string PluginInstance::paramText (Vst::ParamID id, Vst::ParamValue normalized)
{
    Vst::String128 text {};
    if (controller->getParamStringByValue (id, normalized, text) != kResultOk)
        return "<failed>";
    return toUtf8 (text);
}

std::optional<Vst::ParamValue> PluginInstance::paramValueOf (Vst::ParamID id, const std::string& text)
{
    auto utf16 = toUtf16 (text);
    // Starts outside 0..1, so a conversion that reports success without writing a value is
    // noticeable to the caller.
    Vst::ParamValue value = -1.0;
    if (controller->getParamValueByString (id, reinterpret_cast<Vst::TChar*> (utf16.data()), value) != kResultOk)
        return std::nullopt;
    return value;
}

// Sample offsets are dropped, and of several points for one parameter the last one listed remains.
void PluginInstance::relayToController (ParameterChanges& outputChanges)
{
    for (const auto& point : outputChanges.allPoints())
        controller->setParamNormalized (point.id, point.value);
}

// The channel pointers are taken once here. The vectors in and out are public, but only their
// elements may change: resizing a channel would leave its pointer dangling.
AudioIo::AudioIo (int inputChannels, int outputChannels, int capacityIn)
    : in (static_cast<size_t> (inputChannels), std::vector<float> (static_cast<size_t> (capacityIn), 0.0f))
    , out (static_cast<size_t> (outputChannels), std::vector<float> (static_cast<size_t> (capacityIn), sentinel))
    , size (capacityIn)
{
    for (auto& channel : in)
        inPointers.push_back (channel.data());
    for (auto& channel : out)
        outPointers.push_back (channel.data());
}

// The signal is asked for absolute frames, so a block continues where the last process call ended:
// after two blocks of 512 the next starts at frame 1024. numSamples must not exceed the capacity.
void AudioIo::fillInput (const std::function<float (int channel, int64 frame)>& signal, int numSamples)
{
    for (size_t c = 0; c < in.size(); ++c)
        for (int i = 0; i < numSamples; ++i)
            in[c][static_cast<size_t> (i)] = signal (static_cast<int> (c), position + i);
}

tresult AudioIo::process (Vst::IAudioProcessor& processor, int numSamples, Vst::IParameterChanges* inChanges,
                          Vst::IParameterChanges* outChanges, Vst::ProcessContext* context, uint64 inputSilenceFlags)
{
    // The whole capacity is refilled, not just numSamples, so that writes past the block show too.
    for (auto& channel : out)
        std::fill (channel.begin(), channel.end(), sentinel);
    inputBefore = in;

    // Both bus structures are rebuilt for each block, which clears the output silence flags; what
    // outputSilenceFlags returns afterwards was set during this block.
    inBus = {};
    inBus.numChannels = static_cast<int32> (in.size());
    inBus.silenceFlags = inputSilenceFlags;
    inBus.channelBuffers32 = inPointers.data();
    outBus = {};
    outBus.numChannels = static_cast<int32> (out.size());
    outBus.channelBuffers32 = outPointers.data();

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = inChanges;
    data.outputParameterChanges = outChanges;
    data.processContext = context;
    const auto result = processor.process (data);
    position += numSamples;
    return result;
}

// The braces leave numSamples, the bus counts and the bus pointers at zero. The sentinels, the
// input copy and the frame position stay as they were.
tresult AudioIo::flush (Vst::IAudioProcessor& processor, Vst::IParameterChanges* inChanges, Vst::IParameterChanges* outChanges)
{
    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.inputParameterChanges = inChanges;
    data.outputParameterChanges = outChanges;
    return processor.process (data);
}

} // namespace wavecask::vst3test
