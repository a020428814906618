#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace wavecask::Palette
{

// The editor's colours (ARGB). Every component takes its colours from here.
constexpr juce::uint32 background   = 0xFF0B0D14;
constexpr juce::uint32 panel        = 0xFF13161F;
constexpr juce::uint32 controlFace  = 0xFF1B1F2C;
constexpr juce::uint32 pressedFace  = 0xFF242838; // also the knob track
constexpr juce::uint32 divider      = 0xFF323850;
constexpr juce::uint32 strongLine   = 0xFF4A5270; // strong grid line and card border
constexpr juce::uint32 dimLabel     = 0xFF5A6480;
constexpr juce::uint32 mutedText    = 0xFF8A95B8;
constexpr juce::uint32 primaryText  = 0xFFE8EDF8;
constexpr juce::uint32 accent       = 0xFFFFDF5E;
constexpr juce::uint32 white        = 0xFFFFFFFF;

constexpr juce::uint32 bandLow      = 0xFF6F9FCC;
constexpr juce::uint32 bandMid      = 0xFFD08A5E;
constexpr juce::uint32 bandHigh     = 0xFF7FBFA6;
// The EQ bands in band order: LOW, MID, HIGH.
constexpr std::array<juce::uint32, 3> bandColours { bandLow, bandMid, bandHigh };

// Wet EQ display.
constexpr juce::uint32 spectrumFill = 0x221E6AAA;
constexpr juce::uint32 spectrumLine = 0xFF4499DD;
constexpr juce::uint32 responseFill = 0x10CAD2E8;
constexpr juce::uint32 responseLine = 0xFFCAD2E8;

// Settings overlay: the dimmed cover.
constexpr juce::uint32 overlayDim = 0xCC000000;

// Update pill.
constexpr juce::uint32 pillBody = 0xFFFFD000;
constexpr juce::uint32 pillText = 0xFF0A0C10;

// Look-and-feel details.
constexpr juce::uint32 sliderTrack       = 0xFF8C7A33;
constexpr juce::uint32 transparent       = 0x00000000;
constexpr juce::uint8  buttonOnAlpha     = 0x26;
constexpr juce::uint8  menuHighlightAlpha = 0x1F;

// Engine selector: accent text, a lighter accent for the highlighted menu item.
constexpr juce::uint32 engineMenuHighlightText = 0xFFFFE683;
constexpr float engineMenuHighlightAlpha = 0.12f;
constexpr float presetMenuHighlightAlpha = 0.1f;

// The knob's own materials, drawn the same whatever the colour table says.
constexpr juce::uint32 knobShadow        = 0x73000000;
constexpr juce::uint32 knobBodyLight     = 0xFF56565B;
constexpr juce::uint32 knobBodyDark      = 0xFF1C1C1E;
constexpr juce::uint32 knobOutline       = 0xFF9A9AA2;
constexpr juce::uint32 knobCapLight      = 0xFF6A6A70;
constexpr juce::uint32 knobCapDark       = 0xFF16161A;
constexpr juce::uint32 knobCapOutline    = 0xCC9A9AA2;
constexpr juce::uint32 knobIndicator     = 0xFFEDE3C8;

inline juce::Colour colour (juce::uint32 argb) noexcept { return juce::Colour (argb); }

} // namespace wavecask::Palette
