/*
 * Maps a bundle path to the architecture's shared library, opens it and drives its entry, factory
 * and exit functions. A loaded Vst3Module owns both the library handle and one factory reference,
 * and its destructor undoes whichever steps load completed. The tests share one instance held in a
 * function-local static, which sharedModule fills on demand and unloadSharedModule empties.
 * References obtained from sharedModule dangle after that unload, and the next sharedModule call
 * loads the bundle again.
 */
#include "Vst3Module.h"

#include <dlfcn.h>
#include <memory>
#include <stdexcept>

namespace wavecask::vst3test
{

namespace
{
    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();
    using GetFactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*)();

    const char* architectureFolder()
    {
       #if defined(__x86_64__)
        return "x86_64-linux";
       #elif defined(__aarch64__)
        return "aarch64-linux";
       #elif defined(__i386__)
        return "i386-linux";
       #else
        #error "unknown architecture for the VST3 bundle layout"
       #endif
    }

    std::unique_ptr<Vst3Module>& sharedSlot()
    {
        static std::unique_ptr<Vst3Module> module;
        return module;
    }
}

// Trailing slashes go first, since otherwise the name after the last slash would be empty. On
// x86_64, "/t/Foo.vst3/" gives "/t/Foo.vst3/Contents/x86_64-linux/Foo.so".
std::string libraryPathInBundle (const std::string& bundlePath)
{
    auto path = bundlePath;
    while (! path.empty() && path.back() == '/')
        path.pop_back();
    const auto slash = path.find_last_of ('/');
    auto name = path.substr (slash == std::string::npos ? 0 : slash + 1);
    if (const auto dot = name.rfind (".vst3"); dot != std::string::npos)
        name.erase (dot);
    return path + "/Contents/" + architectureFolder() + "/" + name + ".so";
}

Vst3Module* Vst3Module::load (const std::string& bundlePath, std::string& error)
{
    // Owning the module from the start lets each early return close the library, and call
    // ModuleExit if entry had succeeded.
    std::unique_ptr<Vst3Module> module (new Vst3Module());
    const auto libraryPath = libraryPathInBundle (bundlePath);
    module->library = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->library == nullptr)
    {
        error = "dlopen failed: " + std::string (dlerror());
        return nullptr;
    }

    auto entry = reinterpret_cast<ModuleEntryFunction> (dlsym (module->library, "ModuleEntry"));
    if (entry == nullptr)
    {
        error = "no ModuleEntry export";
        return nullptr;
    }
    if (! entry (module->library))
    {
        error = "ModuleEntry returned false";
        return nullptr;
    }
    module->entered = true;

    auto getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (module->library, "GetPluginFactory"));
    if (getFactory == nullptr)
    {
        error = "no GetPluginFactory export";
        return nullptr;
    }
    // GetPluginFactory hands over one reference.
    module->pluginFactory = Steinberg::owned (getFactory());
    if (module->pluginFactory == nullptr)
    {
        error = "GetPluginFactory returned nothing";
        return nullptr;
    }
    return module.release();
}

bool Vst3Module::exit()
{
    // The factory's code lives in the library, so its reference goes before ModuleExit and
    // dlclose.
    pluginFactory = nullptr;
    if (! entered)
        return true;
    // Clearing the flag first makes a second call, such as the destructor's, return true without
    // repeating ModuleExit.
    entered = false;
    auto moduleExit = reinterpret_cast<ModuleExitFunction> (dlsym (library, "ModuleExit"));
    return moduleExit != nullptr && moduleExit();
}

Vst3Module::~Vst3Module()
{
    exit();
    if (library != nullptr)
        dlclose (library);
}

Vst3Module& sharedModule()
{
    auto& module = sharedSlot();
    if (module == nullptr)
    {
        std::string error;
        module.reset (Vst3Module::load (WAVECASK_TEST_BUNDLE, error));
        if (module == nullptr)
            throw std::runtime_error ("cannot load " WAVECASK_TEST_BUNDLE ": " + error);
    }
    return *module;
}

void unloadSharedModule() { sharedSlot().reset(); }

} // namespace wavecask::vst3test
