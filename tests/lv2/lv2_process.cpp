// A minimal LV2 host on Debian's lilv, for the LV2 tests: runs a plug-in over a WAV file.
//
// lilv's own lv2apply only connects audio and control ports and offers no features, so
// it cannot instantiate a plug-in that needs urid:map, options and bounded block length or
// that takes its parameters as patch:Set messages on an atom port. This host provides
// those and otherwise works like lv2apply.
//
//   lv2_process [-c SYMBOL VALUE]... [-p PARAMETER VALUE]... [--preset URI|LABEL]
//               [--preroll FRAMES] [--block FRAMES] [--report FILE] -i IN.wav -o OUT.wav PLUGIN_URI
//
// -c sets an input control port, -p a writable parameter (its URI or the part after the
// last ':', '#' or '/') in its plain unit, --preset restores an LV2 preset through the
// plug-in's state interface. Parameters and presets reach the plug-in before any audio;
// --preroll runs that many frames of silence first so that its parameter ramps settle.
// --report writes the last value the plug-in announced for each parameter (patch:Set on
// its atom output), one "URI VALUE" a line. The output is 32-bit float WAV with one
// channel per audio output.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Exit codes group the causes: 1 for arguments that are malformed or do not fit the plug-in, 2 for
// a plug-in that was not found, 3 for one this host cannot run, 4 for file trouble. std::exit does
// not unwind the stack, so locals of the callers are not destroyed.
[[noreturn]] void fail (int code, const std::string& message)
{
    std::fprintf (stderr, "lv2_process: %s\n", message.c_str());
    std::exit (code);
}

//==============================================================================
struct Wav
{
    int channels = 0;
    double sampleRate = 0.0;
    std::vector<std::vector<float>> samples; // [channel][frame]
    size_t frames() const { return samples.empty() ? 0 : samples[0].size(); }
};

// Starts at the highest byte and shifts the lower ones in below it, so the bytes 34 12 (hex) give
// 0x1234. The result holds at most four bytes.
uint32_t readLe (const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes; --i >= 0;)
        v = (v << 8) | p[i];
    return v;
}

// 16-, 24- or 32-bit PCM, or 32-bit float.
Wav readWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        fail (4, "not a WAV file: " + path);

    int format = 0, bits = 0;
    Wav wav;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    // Walks the chunks in whatever order they come. The condition guarantees a complete eight-byte
    // chunk header, which also keeps the subtraction in the size clamp below from wrapping.
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const auto* chunk = bytes.data() + pos;
        // A chunk that claims more than the file holds is cut to the bytes present, so a truncated
        // recording still yields the frames it has.
        const size_t size = std::min<size_t> (readLe (chunk + 4, 4), bytes.size() - pos - 8);
        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            format = static_cast<int> (readLe (chunk + 8, 2));
            wav.channels = static_cast<int> (readLe (chunk + 10, 2));
            wav.sampleRate = readLe (chunk + 12, 4);
            bits = static_cast<int> (readLe (chunk + 22, 2));
            if (format == 0xfffe && size >= 40)
                format = static_cast<int> (readLe (chunk + 32, 2)); // the sub-format's tag
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataSize = size;
        }
        // RIFF pads chunks to an even length without counting the pad byte in the size: a 5-byte
        // chunk advances the position by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }

    // Samples are converted for these combinations alone. The check also ensures that width and
    // channel count are nonzero before they are used as a divisor.
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool ieee = format == 3 && bits == 32;
    if (data == nullptr || wav.channels < 1 || wav.sampleRate <= 0.0 || ! (pcm || ieee))
        fail (4, "unsupported WAV format in " + path);

    const int width = bits / 8;
    // Integer division drops an incomplete last frame: 10 bytes of 16-bit stereo, at 4 bytes a
    // frame, give 2 frames.
    const size_t frames = dataSize / static_cast<size_t> (width * wav.channels);
    wav.samples.assign (static_cast<size_t> (wav.channels), std::vector<float> (frames));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < wav.channels; ++c)
        {
            const auto* p = data + (f * static_cast<size_t> (wav.channels) + static_cast<size_t> (c)) * static_cast<size_t> (width);
            const uint32_t raw = readLe (p, width);
            float v;
            if (ieee)
                std::memcpy (&v, &raw, sizeof v);
            else
            {
                // Sign-extend from the sample width.
                const int shift = 32 - bits;
                // Moving the sample's sign bit up to bit 31 and shifting back as a signed value
                // copies the sign into the upper bits. For 16 bits, 0x8000 becomes -32768 and then
                // -1.0 after the division by 32768, while 0x4000 becomes 0.5.
                const auto s = static_cast<int32_t> (raw << shift) >> shift;
                v = static_cast<float> (static_cast<double> (s) / std::ldexp (1.0, bits - 1));
            }
            wav.samples[static_cast<size_t> (c)][f] = v;
        }
    return wav;
}

void putLe (std::vector<unsigned char>& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<unsigned char> (v >> (8 * i)));
}

// Builds the whole file in memory and writes it in one go. All channels must be as long as the
// first, because the frame count comes from channel 0.
void writeWav (const std::string& path, const Wav& wav)
{
    const auto frames = static_cast<uint32_t> (wav.frames());
    const auto channels = static_cast<uint32_t> (wav.channels);
    const uint32_t dataBytes = frames * channels * 4;
    std::vector<unsigned char> out;
    out.insert (out.end(), { 'R', 'I', 'F', 'F' });
    // The RIFF size counts what follows the size field: the WAVE tag, then the fmt, fact and data
    // chunks with their 8-byte headers. That is 50 bytes plus the samples, so 100 stereo frames
    // (800 bytes) give 850.
    putLe (out, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes), 4);
    out.insert (out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    putLe (out, 18, 4);
    putLe (out, 3, 2); // IEEE float
    putLe (out, channels, 2);
    putLe (out, static_cast<uint32_t> (wav.sampleRate), 4);
    putLe (out, static_cast<uint32_t> (wav.sampleRate) * channels * 4, 4);
    putLe (out, channels * 4, 2);
    putLe (out, 32, 2);
    // Size of the format extension, here empty. These two bytes make the fmt chunk 18 bytes long
    // instead of the 16 of plain PCM.
    putLe (out, 0, 2);
    out.insert (out.end(), { 'f', 'a', 'c', 't' });
    putLe (out, 4, 4);
    // The fact chunk counts frames per channel, not samples over all channels.
    putLe (out, frames, 4);
    out.insert (out.end(), { 'd', 'a', 't', 'a' });
    putLe (out, dataBytes, 4);
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
        {
            uint32_t raw;
            // Copying the bits into an integer lets putLe write the float little-endian whatever
            // the byte order of the machine.
            std::memcpy (&raw, &wav.samples[c][f], sizeof raw);
            putLe (out, raw, 4);
        }

    std::ofstream file (path, std::ios::binary);
    file.write (reinterpret_cast<const char*> (out.data()), static_cast<std::streamsize> (out.size()));
    if (! file)
        fail (4, "cannot write " + path);
}

//==============================================================================
struct UridMap
{
    std::vector<std::string> uris; // URID n is uris[n - 1]

    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID> (i + 1);
        uris.emplace_back (uri);
        // Taken after the append, so the first URI gets 1. LV2 reserves 0 for "no URID", which is
        // also why unmap rejects it.
        return static_cast<LV2_URID> (uris.size());
    }

    const char* unmap (LV2_URID urid) const { return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr; }

    static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
    static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*> (h)->unmap (urid); }
};

// An atom buffer, 64-bit aligned as atoms must be.
struct AtomBuffer
{
    std::vector<uint64_t> words;
    // Rounds up to whole 64-bit words: a request for 100 bytes gives 13 words, a capacity of 104.
    // The words start as zero.
    explicit AtomBuffer (size_t bytes) : words ((bytes + 7) / 8) {}
    void* data() { return words.data(); }
    uint32_t capacity() const { return static_cast<uint32_t> (words.size() * 8); }
};

struct Options
{
    std::vector<std::pair<std::string, float>> controls, parameters;
    std::string preset, inPath, outPath, pluginUri, reportPath;
    size_t preroll = 0;
    uint32_t block = 512;
};

Options parseArguments (int argc, char** argv)
{
    Options o;
    // Checks that n arguments follow argument i. With argc 4, an option at index 2 may take one
    // value (index 3) but not two.
    const auto need = [&] (int i, int n) {
        if (i + n >= argc)
            fail (1, std::string ("missing argument for ") + argv[i]);
    };
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "-c" || a == "-p")
        {
            need (i, 2);
            (a == "-c" ? o.controls : o.parameters).emplace_back (argv[i + 1], std::strtof (argv[i + 2], nullptr));
            i += 2;
        }
        else if (a == "-i" || a == "-o" || a == "--preset" || a == "--preroll" || a == "--block" || a == "--report")
        {
            need (i, 1);
            const std::string v = argv[++i];
            if (a == "-i")
                o.inPath = v;
            else if (a == "-o")
                o.outPath = v;
            else if (a == "--preset")
                o.preset = v;
            else if (a == "--report")
                o.reportPath = v;
            else if (a == "--preroll")
                o.preroll = std::strtoul (v.c_str(), nullptr, 10);
            else
                o.block = static_cast<uint32_t> (std::strtoul (v.c_str(), nullptr, 10));
        }
        else if (! a.empty() && a[0] == '-')
            fail (1, "unknown option " + a);
        else
            o.pluginUri = a;
    }
    // A block length of zero is refused because the processing loop advances by the block length
    // and would not end.
    if (o.inPath.empty() || o.outPath.empty() || o.pluginUri.empty() || o.block == 0)
        fail (1, "usage: lv2_process [-c SYMBOL VALUE]... [-p PARAMETER VALUE]... [--preset URI|LABEL] "
                 "[--preroll FRAMES] [--block FRAMES] [--report FILE] -i IN.wav -o OUT.wav PLUGIN_URI");
    return o;
}

bool nameMatches (const std::string& uri, const std::string& name)
{
    if (uri == name)
        return true;
    // A name of the same length was already compared above, so requiring a longer URI loses no
    // match and guarantees that a character precedes the suffix. With the name "gain",
    // "urn:x:gain" matches, while "urn:x:again" fails on the separator test.
    if (uri.size() <= name.size() || uri.compare (uri.size() - name.size(), name.size(), name) != 0)
        return false;
    const char separator = uri[uri.size() - name.size() - 1];
    return separator == ':' || separator == '#' || separator == '/';
}

// Owns the lilv world. Nodes and plug-in pointers obtained from it must not be used after it is
// gone; in main it is declared before the nodes, so it is destroyed after them.
struct World
{
    LilvWorld* world = lilv_world_new();
    World() = default;
    World (const World&) = delete;
    World& operator= (const World&) = delete;
    ~World() { lilv_world_free (world); }
    LilvNode* uri (const char* s) { return lilv_new_uri (world, s); }
};

struct NodeDeleter
{
    void operator() (LilvNode* n) const { lilv_node_free (n); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// The preset node named by URI or by its label.
Node findPreset (World& w, const LilvPlugin* plugin, const std::string& name)
{
    Node presetClass (w.uri (LV2_PRESETS__Preset));
    Node label (w.uri (LILV_NS_RDFS "label"));
    Node found;
    LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass.get());
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        // Discovery reads little more than the bundle manifests. Loading the preset's own data
        // makes its label available here and its contents available when the state is created from
        // the world later.
        lilv_world_load_resource (w.world, preset);
        LilvNodes* labels = lilv_world_find_nodes (w.world, preset, label.get(), nullptr);
        const bool labelMatches = labels != nullptr && lilv_nodes_size (labels) > 0
                                  && name == lilv_node_as_string (lilv_nodes_get_first (labels));
        lilv_nodes_free (labels);
        if (name == lilv_node_as_uri (preset) || labelMatches)
        {
            // The preset belongs to the collection freed below, so the caller gets a copy. Without
            // a match the result stays null.
            found.reset (lilv_node_duplicate (preset));
            break;
        }
    }
    lilv_nodes_free (presets);
    return found;
}

// Context that travels through lilv's untyped user pointer to setPortValue. Both pointers are
// borrowed, and the vector needs one entry per port of the plug-in.
struct PortSetter
{
    const LilvPlugin* plugin;
    std::vector<float>* controlValues;
};

void setPortValue (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
    // Presets may carry control port values; this host only has float control ports.
    auto* setter = static_cast<PortSetter*> (userData);
    (void) type;
    // The type is not examined, so the size is what guards the four-byte copy below; values of
    // another size are skipped.
    if (size != sizeof (float))
        return;
    // lilv gives the symbol; find its index.
    for (uint32_t p = 0; p < lilv_plugin_get_num_ports (setter->plugin); ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (setter->plugin, p);
        if (std::strcmp (lilv_node_as_string (lilv_port_get_symbol (setter->plugin, port)), symbol) == 0)
            std::memcpy (&(*setter->controlValues)[p], value, sizeof (float));
    }
}

} // namespace

int main (int argc, char** argv)
{
    const Options opt = parseArguments (argc, argv);
    const Wav input = readWav (opt.inPath);

    World w;
    lilv_world_load_all (w.world);
    Node pluginUri (w.uri (opt.pluginUri.c_str()));
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (w.world), pluginUri.get());
    if (plugin == nullptr)
        fail (2, "no plug-in " + opt.pluginUri + " on LV2_PATH");

    // The plug-in may keep pointers to this table, the two feature structs and the options, so
    // they are locals of main that outlive the instance.
    UridMap urids;
    LV2_URID_Map map { &urids, UridMap::mapFn };
    LV2_URID_Unmap unmap { &urids, UridMap::unmapFn };
    const auto blockLength = static_cast<int32_t> (opt.block);
    // The last block of a run may be as short as one frame, so no larger minimum can be promised
    // to the plug-in.
    const int32_t minBlockLength = 1;
    // Each entry points at a value instead of holding it, so both lengths must stay in place. The
    // entry with key 0 and no value ends the array.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* const features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    // Refuse a plug-in that needs more than this host gives, as a real host would.
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    LILV_FOREACH (nodes, i, required)
    {
        const std::string feature = lilv_node_as_uri (lilv_nodes_get (required, i));
        // The last element of features is the null terminator; it is left out of the search
        // because its URI would be read through a null pointer.
        if (std::none_of (std::begin (features), std::end (features) - 1, [&] (const LV2_Feature* f) { return feature == f->URI; }))
            fail (3, "the plug-in requires an unsupported feature: " + feature);
    }
    lilv_nodes_free (required);

    Node audioClass (w.uri (LV2_CORE__AudioPort)), controlClass (w.uri (LV2_CORE__ControlPort)),
        atomClass (w.uri (LV2_ATOM__AtomPort)), inputClass (w.uri (LV2_CORE__InputPort)),
        optional (w.uri (LV2_CORE__connectionOptional)), minimumSize (w.uri (LV2_RESIZE_PORT__minimumSize));

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    // Indexed by port number over all ports, so a port index can be used directly; entries of
    // ports that are not control ports stay unused.
    std::vector<float> controlValues (numPorts, 0.0f), defaults (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    std::vector<uint32_t> audioIns, audioOuts, atomIns, atomOuts;
    std::map<uint32_t, AtomBuffer> atomBuffers;
    // Sorts the ports by type into index lists, in port order, so that the first audio input gets
    // the file's first channel. A port of another type is accepted only if its connection is
    // optional.
    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass.get());
        if (lilv_port_is_a (plugin, port, audioClass.get()))
            (isInput ? audioIns : audioOuts).push_back (p);
        else if (lilv_port_is_a (plugin, port, controlClass.get()))
            controlValues[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
        else if (lilv_port_is_a (plugin, port, atomClass.get()))
        {
            // 64 KiB is the floor; a port that asks for more through its minimum size gets that,
            // so 100000 raises the buffer to 100000 bytes.
            size_t bytes = 65536;
            if (LilvNodes* sizes = lilv_port_get_value (plugin, port, minimumSize.get()))
            {
                if (lilv_nodes_size (sizes) > 0)
                    bytes = std::max (bytes, static_cast<size_t> (lilv_node_as_int (lilv_nodes_get_first (sizes))));
                lilv_nodes_free (sizes);
            }
            atomBuffers.emplace (p, AtomBuffer (bytes));
            (isInput ? atomIns : atomOuts).push_back (p);
        }
        else if (! lilv_port_has_property (plugin, port, optional.get()))
            fail (3, "port " + std::to_string (p) + " has an unsupported type");
    }

    for (const auto& [symbol, value] : opt.controls)
    {
        Node sym (lilv_new_string (w.world, symbol.c_str()));
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, sym.get());
        if (port == nullptr || ! lilv_port_is_a (plugin, port, controlClass.get()) || ! lilv_port_is_a (plugin, port, inputClass.get()))
            fail (1, "no input control port " + symbol);
        // These values are stored before the preset is restored, so a preset that carries a value
        // for the same port replaces the one given with -c.
        controlValues[lilv_port_get_index (plugin, port)] = value;
    }

    // Parameters must be ones the plug-in declares writable.
    std::vector<std::pair<LV2_URID, float>> parameterValues;
    if (! opt.parameters.empty())
    {
        if (atomIns.empty())
            fail (1, "the plug-in has no atom input for parameters");
        Node writable (w.uri (LV2_PATCH__writable));
        LilvNodes* params = lilv_world_find_nodes (w.world, lilv_plugin_get_uri (plugin), writable.get(), nullptr);
        for (const auto& [name, value] : opt.parameters)
        {
            std::string match;
            LILV_FOREACH (nodes, i, params)
            {
                const std::string uri = lilv_node_as_uri (lilv_nodes_get (params, i));
                if (nameMatches (uri, name))
                    match = uri;
            }
            if (match.empty())
                fail (1, "no writable parameter " + name);
            // The name becomes a URID of the table the plug-in also maps with, so the message sent
            // later carries a number it recognises.
            parameterValues.emplace_back (urids.map (match.c_str()), value);
        }
        lilv_nodes_free (params);
    }

    const size_t inChannels = audioIns.size(), outChannels = audioOuts.size();
    // A mono file feeds every audio input, and is also accepted by a plug-in without any.
    // Otherwise the counts must agree: stereo into a single input is refused.
    if (outChannels == 0 || ! (static_cast<size_t> (input.channels) == inChannels || input.channels == 1))
        fail (1, "cannot map " + std::to_string (input.channels) + " input channels to " + std::to_string (inChannels) + " audio inputs");

    LilvInstance* instance = lilv_plugin_instantiate (plugin, input.sampleRate, features);
    if (instance == nullptr)
        fail (3, "instantiation failed");

    // Restoring happens before activation and before the first block. Parameters given with -p
    // travel in that first block, so they reach the plug-in after the preset.
    if (! opt.preset.empty())
    {
        const Node preset = findPreset (w, plugin, opt.preset);
        // Uses the plug-in's own URID map, so that the keys and types in the state mean the same
        // on both sides.
        LilvState* state = preset != nullptr ? lilv_state_new_from_world (w.world, &map, preset.get()) : nullptr;
        if (state == nullptr)
            fail (1, "no preset " + opt.preset);
        PortSetter setter { plugin, &controlValues };
        lilv_state_restore (state, instance, setPortValue, &setter, 0, features);
        lilv_state_free (state);
    }

    // The plug-in keeps the raw addresses connected below, so these blocks, the atom buffers and
    // controlValues must not be resized or moved until the instance is freed.
    std::vector<std::vector<float>> inBlock (inChannels, std::vector<float> (opt.block)),
        outBlock (outChannels, std::vector<float> (opt.block));
    for (size_t c = 0; c < inChannels; ++c)
        lilv_instance_connect_port (instance, audioIns[c], inBlock[c].data());
    for (size_t c = 0; c < outChannels; ++c)
        lilv_instance_connect_port (instance, audioOuts[c], outBlock[c].data());
    // Output control ports are connected as well, since the plug-in needs somewhere to write them;
    // nothing reads those values back.
    for (uint32_t p = 0; p < numPorts; ++p)
        if (const auto it = atomBuffers.find (p); it != atomBuffers.end())
            lilv_instance_connect_port (instance, p, it->second.data());
        else if (lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, p), controlClass.get()))
            lilv_instance_connect_port (instance, p, &controlValues[p]);

    const LV2_URID patchSet = urids.map (LV2_PATCH__Set), patchProperty = urids.map (LV2_PATCH__property),
                   patchValue = urids.map (LV2_PATCH__value), chunk = urids.map (LV2_ATOM__Chunk),
                   atomObject = urids.map (LV2_ATOM__Object), atomSequence = urids.map (LV2_ATOM__Sequence),
                   atomUrid = urids.map (LV2_ATOM__URID), atomFloat = urids.map (LV2_ATOM__Float);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    bool first = true;
    // Must run before each block: the inputs need a fresh sequence so that old events are not
    // delivered twice, and the outputs need their capacity restored after the plug-in has
    // overwritten it.
    const auto prepareAtomPorts = [&] {
        for (const auto p : atomIns)
        {
            auto& buffer = atomBuffers.at (p);
            lv2_atom_forge_set_buffer (&forge, static_cast<uint8_t*> (buffer.data()), buffer.capacity());
            LV2_Atom_Forge_Frame sequence;
            // Unit 0 means that event times are in frames. Without events this leaves a valid
            // empty sequence.
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            // Parameters go out once, in the first block and to the first atom input, all at frame
            // 0 and in command-line order.
            if (first && p == atomIns.front())
                for (const auto& [property, value] : parameterValues)
                {
                    LV2_Atom_Forge_Frame object;
                    lv2_atom_forge_frame_time (&forge, 0);
                    lv2_atom_forge_object (&forge, &object, 0, patchSet);
                    lv2_atom_forge_key (&forge, patchProperty);
                    lv2_atom_forge_urid (&forge, property);
                    lv2_atom_forge_key (&forge, patchValue);
                    // A forge write returns 0 when the buffer is full, and the value is the last
                    // part of each message.
                    if (lv2_atom_forge_float (&forge, value) == 0)
                        fail (3, "parameter messages overflow the atom buffer");
                    // Closes the object; while its frame is open, everything written is added to
                    // its size, including the next event.
                    lv2_atom_forge_pop (&forge, &object);
                }
            lv2_atom_forge_pop (&forge, &sequence);
        }
        // An output atom port's size says how much the plug-in may write.
        for (const auto p : atomOuts)
        {
            auto& buffer = atomBuffers.at (p);
            auto* atom = static_cast<LV2_Atom*> (buffer.data());
            // The size excludes the atom's own header: a 65536-byte buffer offers 65528 bytes.
            atom->size = buffer.capacity() - static_cast<uint32_t> (sizeof (LV2_Atom));
            atom->type = chunk;
        }
        first = false;
    };

    // Keyed by URI, so a later announcement overwrites an earlier one and the report comes out
    // sorted by URI.
    std::map<std::string, float> reported;
    const auto readAtomPorts = [&] {
        for (const auto p : atomOuts)
        {
            const auto* sequence = static_cast<const LV2_Atom_Sequence*> (atomBuffers.at (p).data());
            // A plug-in that wrote nothing leaves the chunk type set by prepareAtomPorts, and such
            // a buffer holds no events to walk.
            if (sequence->atom.type != atomSequence)
                continue;
            LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
            {
                if (event->body.type != atomObject)
                    continue;
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                if (object->body.otype != patchSet)
                    continue;
                // Leaves a pointer null when its key is absent, so both are checked before their
                // type. Messages with values other than floats are ignored.
                lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);
                if (property != nullptr && property->type == atomUrid && value != nullptr && value->type == atomFloat)
                    if (const char* uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body))
                        reported[uri] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
            }
        }
    };

    Wav output;
    output.channels = static_cast<int> (outChannels);
    output.sampleRate = input.sampleRate;
    // As long as the input file: no frames are run after its end, and any delay the plug-in adds
    // stays in the output.
    output.samples.assign (outChannels, std::vector<float> (input.frames()));

    lilv_instance_activate (instance);
    // Silence first, then the file; only the file's frames are kept.
    const size_t total = opt.preroll + input.frames();
    // With 1000 frames of preroll, blocks of 512 and a 100-frame file, the runs are 512, 512 and
    // 76 frames long. The second covers frames 512 to 1023, so its first 488 are silence and the
    // file starts in the middle of the block.
    for (size_t start = 0; start < total;)
    {
        const auto n = static_cast<uint32_t> (std::min<size_t> (opt.block, total - start));
        for (size_t c = 0; c < inChannels; ++c)
            for (uint32_t k = 0; k < n; ++k)
            {
                const size_t pos = start + k;
                const auto& src = input.samples[input.channels == 1 ? 0 : c];
                inBlock[c][k] = pos < opt.preroll ? 0.0f : src[pos - opt.preroll];
            }
        // The order matters: the run consumes the prepared input events, and its output events
        // must be read before the next preparation overwrites their headers.
        prepareAtomPorts();
        lilv_instance_run (instance, n);
        readAtomPorts();
        for (size_t c = 0; c < outChannels; ++c)
            for (uint32_t k = 0; k < n; ++k)
                if (start + k >= opt.preroll)
                    output.samples[c][start + k - opt.preroll] = outBlock[c][k];
        start += n;
    }
    // LV2 requires an activated instance to be deactivated before it is cleaned up. Both happen
    // while the connected buffers still exist.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    writeWav (opt.outPath, output);
    if (! opt.reportPath.empty())
    {
        std::ofstream report (opt.reportPath);
        // Nine significant digits are enough to recover a 32-bit float exactly from its text.
        report.precision (9);
        for (const auto& [uri, value] : reported)
            report << uri << ' ' << value << '\n';
        if (! report)
            fail (4, "cannot write " + opt.reportPath);
    }
    return 0;
}
