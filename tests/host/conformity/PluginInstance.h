#pragma once

// One plug-in instance as a host builds it: the audio component from the factory, its
// edit controller, both initialised with a host context and connected, plus the audio
// buffers and process data of a host's processing loop.

#include "HostObjects.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wavecask::vst3test
{

enum class Connection { none, direct, proxied };

// The class IDs of the audio module class and its controller, read from the factory.
struct FactoryClasses
{
    std::optional<PClassInfo> audioModule, controller;
};
FactoryClasses findClasses (IPluginFactory& factory);

// A host application context (IHostApplication, with IMessage and IAttributeList creation).
IPtr<FUnknown> makeHostContext();

class PluginInstance
{
public:
    // Nothing on failure; error then names the step.
    static std::unique_ptr<PluginInstance> create (IPluginFactory& factory, Connection connection, std::string& error);
    ~PluginInstance();

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IEditController> controller;
    IPtr<ComponentHandler> handler;

    // Host-side bookkeeping of the parameters, filled once connected.
    struct Parameter { Vst::ParameterInfo info; int index; };
    std::vector<Parameter> parameters;
    std::optional<Vst::ParamID> findByTitle (const std::string& title) const;
    std::optional<Vst::ParamID> findByFlag (int32 flag) const;
    const Vst::ParameterInfo* info (Vst::ParamID id) const;

    // Component state to bytes, and bytes to the component or the controller.
    std::vector<char> componentState();
    tresult restoreComponentState (const std::vector<char>& bytes, bool sizedStream = false);
    // Hands the component's state to the controller. The framework's controller applies it
    // and then returns its SDK base class's kNotImplemented, so that counts as taken.
    bool syncControllerFromComponent();

    std::string paramText (Vst::ParamID id, Vst::ParamValue normalized);
    std::optional<Vst::ParamValue> paramValueOf (Vst::ParamID id, const std::string& text);

    // A host forwards the processor's output parameter changes to the controller.
    void relayToController (ParameterChanges& outputChanges);

    tresult disconnect();
    bool connected() const { return connection != Connection::none; }
    // Messages the host's proxies passed between the two sides.
    int relayedMessages() const;

private:
    PluginInstance() = default;
    tresult connect (Connection how);
    void readParameters();

    IPtr<FUnknown> hostContext;
    Connection connection = Connection::none;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    IPtr<ConnectionProxy> toController, toComponent;
};

// Host-owned audio buffers for one input and one output bus, with sentinel-filled
// outputs so that unwritten or overrun samples show.
class AudioIo
{
public:
    AudioIo (int inputChannels, int outputChannels, int capacity);

    static constexpr float sentinel = -777.0f;

    std::vector<std::vector<float>> in, out;

    // Runs one block of numSamples; inChanges and outChanges may be null.
    tresult process (Vst::IAudioProcessor& processor, int numSamples, Vst::IParameterChanges* inChanges = nullptr,
                     Vst::IParameterChanges* outChanges = nullptr, Vst::ProcessContext* context = nullptr,
                     uint64 inputSilenceFlags = 0);
    // A parameter flush: no buses, no samples, only input changes.
    tresult flush (Vst::IAudioProcessor& processor, Vst::IParameterChanges* inChanges, Vst::IParameterChanges* outChanges = nullptr);

    uint64 outputSilenceFlags() const { return outBus.silenceFlags; }
    // The plug-in only reads the host's input buffers.
    bool inputUntouched() const { return in == inputBefore; }
    int capacity() const { return size; }

    void fillInput (const std::function<float (int channel, int64 frame)>& signal, int numSamples);
    int64 framesProcessed() const { return position; }

private:
    int size;
    int64 position = 0;
    std::vector<std::vector<float>> inputBefore;
    std::vector<float*> inPointers, outPointers;
    Vst::AudioBusBuffers inBus {}, outBus {};
};

} // namespace wavecask::vst3test
