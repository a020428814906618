#pragma once

// Loads a VST3 bundle the way a Linux host does: dlopen the library inside the bundle,
// call ModuleEntry, take the factory; on destruction release it, call ModuleExit, dlclose.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

#include <string>

namespace wavecask::vst3test
{

// Where the library sits inside a bundle on this machine's architecture.
std::string libraryPathInBundle (const std::string& bundlePath);

class Vst3Module
{
public:
    // Nothing on failure; error then says which step failed.
    static Vst3Module* load (const std::string& bundlePath, std::string& error);
    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    Steinberg::IPluginFactory* factory() const { return pluginFactory.get(); }
    void* handle() const { return library; }

    // Releases the factory and calls ModuleExit; returns what ModuleExit returned.
    bool exit();

private:
    Vst3Module() = default;

    void* library = nullptr;
    bool entered = false;
    Steinberg::IPtr<Steinberg::IPluginFactory> pluginFactory;
};

// The built bundle, loaded once for the whole test program.
Vst3Module& sharedModule();
void unloadSharedModule();

} // namespace wavecask::vst3test
