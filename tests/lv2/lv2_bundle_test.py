#!/usr/bin/env python3
"""Checks of the built LV2 bundle as LV2 hosts see it: through Debian's lilv tools (lv2ls,
lv2info), its Turtle files through sordi, and its audio through lv2_process, a small host
on lilv. No JUCE is involved. The plug-in runs without a display.

    lv2_bundle_test.py --bundle DIR --host LV2_PROCESS --uri URI --source REPO CASE

Exits 77 (skipped) when the lilv or sord tools are not installed.
"""

import argparse
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.parse

SKIPPED = 77
RATE = 48000
PRODUCT = "Harrowby Wavecask"
# Hosts store the URI in their sessions: it must never change.
FIXED_URI = "https://harrowby.studio/plugins/wavecask"
LV2 = "http://lv2plug.in/ns/lv2core#"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"
PATCH_WRITABLE = "http://lv2plug.in/ns/ext/patch#writable"
PSET_PRESET = "http://lv2plug.in/ns/ext/presets#Preset"
# The mix and output ramps last 50 ms; processing starts after they have settled.
PREROLL = RATE // 10


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------------------------------
# WAV files: 32-bit float, one list of samples per channel.

def write_wav(path, channels):
    frames = len(channels[0])
    interleaved = [ch[i] for i in range(frames) for ch in channels]
    data = struct.pack("<%df" % len(interleaved), *interleaved)
    n = len(channels)
    fmt = struct.pack("<HHIIHHH", 3, n, RATE, RATE * n * 4, n * 4, 32, 0)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_wav(path):
    """Returns (sample rate, channels) of a 32-bit float WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", "%s is not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk_id = data[pos:pos + 4]
        (size,) = struct.unpack("<I", data[pos + 4:pos + 8])
        if chunk_id == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
        elif chunk_id == b"data":
            samples = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    check(fmt is not None and samples is not None, "%s has no fmt or data chunk" % path)
    tag, n, rate, _, _, bits = fmt
    check(tag == 3 and bits == 32, "%s is not 32-bit float (format %d, %d bits)" % (path, tag, bits))
    values = struct.unpack("<%df" % (len(samples) // 4), samples)
    return rate, [list(values[c::n]) for c in range(n)]


def test_signal(seconds=1.0):
    """A sine on each channel (440 Hz left, 660 Hz right) plus a little noise, the same
    on every run."""
    rng = random.Random(20240611)
    frames = int(RATE * seconds)
    left = [0.4 * math.sin(2 * math.pi * 440 * i / RATE) + 0.05 * (2 * rng.random() - 1) for i in range(frames)]
    right = [0.4 * math.sin(2 * math.pi * 660 * i / RATE) + 0.05 * (2 * rng.random() - 1) for i in range(frames)]
    return [left, right]


def sine(freq, amplitude=0.5, seconds=1.0):
    s = [amplitude * math.sin(2 * math.pi * freq * i / RATE) for i in range(int(RATE * seconds))]
    return [s, list(s)]


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x))


def amplitude_at(x, freq):
    """The amplitude of the sinusoid at freq (Goertzel over the whole signal)."""
    w = 2 * math.pi * freq / RATE
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in x:
        s1, s2 = v + c * s1 - s2, s1
    return 2 * math.sqrt(max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / len(x)


def envelope(x, window=RATE // 50):
    return [rms(x[i:i + window]) for i in range(0, len(x) - window + 1, window)]


# ---------------------------------------------------------------------------------------

class Bundle:
    def __init__(self, args, work):
        self.args = args
        self.uri = args.uri
        self.work = work
        self.dir = os.path.realpath(args.bundle)
        # A search path holding only this bundle.
        lv2_path = os.path.join(work, "lv2")
        os.mkdir(lv2_path)
        os.symlink(self.dir, os.path.join(lv2_path, os.path.basename(self.dir)))
        self.env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        self.env["LV2_PATH"] = lv2_path

    def run(self, *command):
        result = subprocess.run(command, env=self.env, capture_output=True, text=True)
        check(result.returncode == 0, "%s exited with %d:\n%s%s"
              % (" ".join(command), result.returncode, result.stdout, result.stderr))
        return result.stdout

    def triples(self, name):
        """The triples of one of the bundle's Turtle files, parsed by sordi."""
        path = os.path.join(self.dir, name)
        check(os.path.isfile(path), "the bundle has no %s" % name)
        out = self.run("sordi", "-i", "turtle", "-o", "ntriples", path)
        term = r'(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@\S+)?)'
        pattern = re.compile(r"^%s %s %s \.$" % (term, term, term))
        result = []
        for line in out.splitlines():
            match = pattern.match(line)
            check(match is not None, "unexpected sordi output: %s" % line)
            result.append(tuple(value(t) for t in match.groups()))
        return result

    def process(self, name, channels, *options):
        """Writes channels to a WAV file, runs it through the plug-in and returns the result."""
        source = os.path.join(self.work, name + "-in.wav")
        target = os.path.join(self.work, name + "-out.wav")
        write_wav(source, channels)
        self.run(self.args.host, "--preroll", str(PREROLL), *options, "-i", source, "-o", target, self.uri)
        check(os.path.isfile(target), "no output file for %s" % name)
        rate, out = read_wav(target)
        check(rate == RATE, "%s: output sample rate %d" % (name, rate))
        check(len(out) == len(channels), "%s: %d output channels for %d" % (name, len(out), len(channels)))
        for c, ch in enumerate(out):
            check(len(ch) == len(channels[c]), "%s: %d output frames for %d" % (name, len(ch), len(channels[c])))
            check(all(math.isfinite(v) for v in ch), "%s: channel %d is not finite" % (name, c))
        return out


def value(term):
    """A term of an N-Triples line: a URI, a blank node or a literal's text."""
    if term.startswith("<"):
        return term[1:-1]
    if term.startswith('"'):
        return re.match(r'"((?:[^"\\]|\\.)*)"', term).group(1)
    return term


def parameter_table(source):
    """(ID, name, kind, min, max, default) of every parameter, from the processor's table."""
    with open(os.path.join(source, "source", "processor", "ParamTable.h")) as f:
        text = f.read()
    number = r"(-?[\d.]+)f?"
    row = re.compile(r'X \((\w+),\s*"([^"]*)",\s*(\w+),\s*\w+,\s*%s,\s*%s,\s*%s,' % (number, number, number))
    return [(m.group(1), m.group(2), m.group(3), float(m.group(4)), float(m.group(5)), float(m.group(6)))
            for m in row.finditer(text)]


def number_of_presets(source):
    with open(os.path.join(source, "source", "presets", "FactoryPresets.h")) as f:
        return int(re.search(r"numFactoryPresets\s*=\s*(\d+)", f.read()).group(1))


def close(a, b):
    return abs(a - b) <= 1e-4 * max(1.0, abs(b))


# ---------------------------------------------------------------------------------------
# The cases.

def case_description(b):
    """The Turtle files parse and describe the plug-in, its parameters and its presets."""
    manifest = b.triples("manifest.ttl")
    dsp = b.triples("dsp.ttl")
    b.triples("ui.ttl")

    check((b.uri, RDF_TYPE, LV2 + "Plugin") in manifest, "the manifest does not declare %s a plug-in" % b.uri)
    binaries = [o for s, p, o in manifest if s == b.uri and p == LV2 + "binary"]
    check(len(binaries) == 1, "the manifest names %d binaries" % len(binaries))
    binary = os.path.join(b.dir, urllib.parse.unquote(os.path.basename(binaries[0])))
    check(os.path.isfile(binary), "the binary %s is not in the bundle" % binary)

    # Every program is a preset of this plug-in, with its name.
    presets = {s for s, p, o in manifest if p == RDF_TYPE and o == PSET_PRESET}
    expected_presets = number_of_presets(b.args.source)
    check(len(presets) == expected_presets, "%d presets, expected %d" % (len(presets), expected_presets))
    for preset in presets:
        check((preset, LV2 + "appliesTo", b.uri) in manifest, "%s does not apply to the plug-in" % preset)
        labels = [o for s, p, o in manifest if s == preset and p == RDFS_LABEL]
        check(len(labels) == 1 and labels[0].strip(), "%s has no name" % preset)

    # The host-visible parameters, as the processor defines them.
    table = parameter_table(b.args.source)
    check(len(table) == 112, "read %d parameters from the table" % len(table))
    writable = {o for s, p, o in dsp if s == b.uri and p == PATCH_WRITABLE}
    expected = {b.uri + ":" + row[0] for row in table}
    check(writable == expected, "writable parameters differ: missing %s, extra %s"
          % (sorted(expected - writable)[:5], sorted(writable - expected)[:5]))

    def single(subject, predicate):
        found = [o for s, p, o in dsp if s == subject and p == predicate]
        check(len(found) == 1, "%s has %d %s" % (subject, len(found), predicate))
        return found[0]

    for pid, name, kind, low, high, default in table:
        subject = b.uri + ":" + pid
        check(single(subject, RDFS_LABEL) == name, "%s is labelled %r" % (pid, single(subject, RDFS_LABEL)))
        got = tuple(float(single(subject, LV2 + k)) for k in ("minimum", "maximum", "default"))
        check(all(close(g, e) for g, e in zip(got, (low, high, default))),
              "%s: minimum, maximum, default %s, expected %s" % (pid, got, (low, high, default)))

    doap_name = single(b.uri, "http://usefulinc.com/ns/doap#name")
    check(doap_name == PRODUCT, "doap:name is %r" % doap_name)


def case_discovery(b):
    """lv2ls finds the plug-in by its fixed URI and its name."""
    check(b.uri == FIXED_URI, "the build gives the URI %s, not %s" % (b.uri, FIXED_URI))
    uris = b.run("lv2ls").split()
    check(uris == [FIXED_URI], "lv2ls lists %s" % uris)
    names = b.run("lv2ls", "-n").strip()
    check(names == PRODUCT, "lv2ls -n lists %r" % names)


def info_ports(text):
    """The ports of lv2info's output: index -> {field: [values]}."""
    ports, current, field = {}, None, None
    for line in text.splitlines():
        header = re.match(r"^\tPort (\d+):$", line)
        if header:
            current = ports.setdefault(int(header.group(1)), {})
            continue
        if current is None:
            continue
        entry = re.match(r"^\t\t(\w[\w ]*):\s+(.*)$", line)
        if entry:
            field = entry.group(1)
            current.setdefault(field, []).append(entry.group(2).strip())
        elif re.match(r"^\t\t\s+\S", line) and field:
            current[field].append(line.strip())
    return ports


def case_info(b):
    """lv2info shows the name, maker, stereo audio ports, control ports and features."""
    text = b.run("lv2info", b.uri)
    fields = dict(re.findall(r"^\t(Name|Class|Author):\s+(.*)$", text, re.M))
    check(fields.get("Name") == PRODUCT, "lv2info names %r" % fields.get("Name"))
    check(fields.get("Class") == "Plugin", "lv2info class %r" % fields.get("Class"))
    check(fields.get("Author") == "Harrowby Studio", "lv2info author %r" % fields.get("Author"))

    ports = info_ports(text)
    check(sorted(ports) == list(range(len(ports))) and ports, "port indices %s" % sorted(ports))

    def of_type(*types):
        return {p["Symbol"][0]: p for p in ports.values() if all(LV2 + t in p.get("Type", []) for t in types)}

    audio_in, audio_out = of_type("AudioPort", "InputPort"), of_type("AudioPort", "OutputPort")
    check(sorted(audio_in) == ["audio_in_1", "audio_in_2"], "audio inputs %s" % sorted(audio_in))
    check(sorted(audio_out) == ["audio_out_1", "audio_out_2"], "audio outputs %s" % sorted(audio_out))
    groups = "http://lv2plug.in/ns/ext/port-groups#"
    for ports_of_kind, stem in ((audio_in, "audio_in_"), (audio_out, "audio_out_")):
        for n, side in ((1, "left"), (2, "right")):
            designation = ports_of_kind[stem + str(n)].get("Designation")
            check(designation == [groups + side], "%s%d designation %s" % (stem, n, designation))

    # Parameters travel as patch messages on the control atom ports; the control ports
    # are the host's latency, free-wheeling and enable ports.
    control_in, control_out = of_type("ControlPort", "InputPort"), of_type("ControlPort", "OutputPort")
    check(sorted(control_in) == ["enabled", "freeWheeling"], "control inputs %s" % sorted(control_in))
    check(sorted(control_out) == ["latency"], "control outputs %s" % sorted(control_out))
    check(control_in["enabled"].get("Default") == ["1.000000"], "enabled defaults to %s" % control_in["enabled"].get("Default"))
    check(LV2 + "reportsLatency" in control_out["latency"].get("Properties", []), "the latency port does not report latency")
    atom = "http://lv2plug.in/ns/ext/atom#AtomPort"
    atoms = {p["Symbol"][0]: p for p in ports.values() if atom in p.get("Type", [])}
    check(sorted(atoms) == ["in", "out"], "atom ports %s" % sorted(atoms))
    for symbol in ("in", "out"):
        check(atoms[symbol].get("Designation") == [LV2 + "control"], "atom port %s is not the control port" % symbol)
    check(len(ports) == 9, "%d ports" % len(ports))

    required = re.search(r"^\tRequired Features:\s+(.*?)^\t\S", text, re.M | re.S)
    check(required is not None, "lv2info shows no required features")
    features = sorted(required.group(1).split())
    check(features == sorted(["http://lv2plug.in/ns/ext/buf-size#boundedBlockLength",
                              "http://lv2plug.in/ns/ext/urid#map",
                              "http://lv2plug.in/ns/ext/options#options"]),
          "required features %s" % features)


def case_wet(b):
    """Chorus at mix 100 changes the signal, stays bounded and renders the same twice."""
    source = test_signal()
    out = b.process("wet", source, "-p", "engine", "0", "-p", "mix", "100")
    for c in range(2):
        level, in_level = rms(out[c]), rms(source[c])
        check(level > 0.25 * in_level, "channel %d is nearly silent: rms %g for %g" % (c, level, in_level))
        check(max(abs(v) for v in out[c]) < 1.5, "channel %d peaks at %g" % (c, max(abs(v) for v in out[c])))
        diff = max(abs(x - y) for x, y in zip(out[c], source[c]))
        check(diff > 0.05, "channel %d differs from the input by at most %g" % (c, diff))
    again = b.process("wet-again", source, "-p", "engine", "0", "-p", "mix", "100")
    check(again == out, "a second render differs")


def case_dry(b):
    """At mix 0 the output is the input."""
    source = test_signal()
    out = b.process("dry", source, "-p", "engine", "0", "-p", "mix", "0")
    for c in range(2):
        diff = max(abs(x - y) for x, y in zip(out[c], source[c]))
        check(diff <= 1e-6, "channel %d differs from the input by %g" % (c, diff))


def case_ringmod(b):
    """The ring modulator at 300 Hz turns a 1 kHz sine into 700 Hz and 1.3 kHz: parameters
    arrive in their plain units."""
    source = sine(1000, 0.5)
    out = b.process("ringmod", source, "-p", "engine", "6", "-p", "rmMode", "0", "-p", "rmWave", "0",
                    "-p", "rmCarrier", "300", "-p", "rmDepth", "100", "-p", "mix", "100")
    for c in range(2):
        for freq in (700, 1300):
            a = amplitude_at(out[c], freq)
            check(abs(a - 0.25) < 0.01, "channel %d: %g at %d Hz, expected 0.25" % (c, a, freq))
        for freq in (300, 1000):
            a = amplitude_at(out[c], freq)
            check(a < 0.005, "channel %d: %g left at %d Hz" % (c, a, freq))


def case_preset(b):
    """The first tremolo preset, restored through the LV2 state interface, selects the
    tremolo, tells the host the parameters it set, and sounds as those parameters do."""
    manifest, dsp = b.triples("manifest.ttl"), b.triples("dsp.ttl")
    labels = {s: o for s, p, o in manifest if p == RDFS_LABEL}
    tremolos = sorted((int(re.search(r"(\d+)$", s).group(1)), s) for s, label in labels.items()
                      if label.startswith("Tremolo /"))
    check(tremolos, "no tremolo preset")
    preset = tremolos[0][1]

    # The engine choice's index of "Tremolo": its scale points in order.
    points = [o for s, p, o in dsp if s == b.uri + ":engine" and p == LV2 + "scalePoint"]
    engines = sorted((float(o2), label) for node in points
                     for s2, p2, o2 in dsp if s2 == node and p2 == "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"
                     for s3, p3, label in dsp if s3 == node and p3 == RDFS_LABEL)
    names = [label for _, label in engines]
    check("Tremolo" in names, "the engine has no Tremolo choice: %s" % names)

    source = sine(1000, 0.5)
    report = os.path.join(b.work, "preset-report.txt")
    out = b.process("preset", source, "--preset", preset, "--report", report)
    with open(report) as f:
        announced = dict((uri, float(v)) for uri, v in (line.split() for line in f))
    engine = announced.get(b.uri + ":engine")
    check(engine == names.index("Tremolo"), "%s announces engine %s" % (labels[preset], engine))
    check(b.uri + ":mix" in announced, "%s does not announce its mix" % labels[preset])

    # The same parameters set by the host sound the same.
    options = [a for uri, v in sorted(announced.items()) for a in ("-p", uri, repr(v))]
    direct = b.process("preset-direct", source, *options)
    for c in range(2):
        diff = max(abs(x - y) for x, y in zip(out[c], direct[c]))
        check(diff < 1e-4, "channel %d: the preset and its announced parameters differ by %g" % (c, diff))

    # A tremolo moves the level of a steady sine.
    defaults = b.process("defaults", source)
    for c in range(2):
        env = envelope(out[c])[5:]
        check(max(env) > 1.3 * min(env), "channel %d level only varies between %g and %g" % (c, min(env), max(env)))
        diff = max(abs(x - y) for x, y in zip(out[c], defaults[c]))
        check(diff > 0.05, "channel %d: the preset changes the defaults' output by at most %g" % (c, diff))

    by_label = b.process("preset-label", source, "--preset", labels[preset])
    check(by_label == out, "the preset by its label renders differently from the preset by its URI")


CASES = {
    "description": case_description,
    "discovery": case_discovery,
    "info": case_info,
    "wet": case_wet,
    "dry": case_dry,
    "ringmod": case_ringmod,
    "preset": case_preset,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--uri", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()

    missing = [tool for tool in ("lv2ls", "lv2info", "sordi") if shutil.which(tool) is None]
    if missing:
        print("skipped: %s not installed (Debian packages lilv-utils, sordi)" % ", ".join(missing))
        return SKIPPED
    if not os.path.isdir(args.bundle):
        print("FAIL: no bundle at %s" % args.bundle)
        return 1

    with tempfile.TemporaryDirectory(prefix="wavecask-lv2-") as work:
        try:
            CASES[args.case](Bundle(args, work))
        except Failure as failure:
            print("FAIL: %s" % failure)
            return 1
    print("passed: %s" % " ".join(CASES[args.case].__doc__.split()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
