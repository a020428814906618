#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace wavecask::Palette
{

// The editor's colours, ARGB.
constexpr juce::uint32 background = 0xFF0B0D14;
constexpr juce::uint32 panel = 0xFF13161F;
constexpr juce::uint32 controlFace = 0xFF1B1F2C;
constexpr juce::uint32 pressedFace = 0xFF242838;
constexpr juce::uint32 divider = 0xFF323850;
constexpr juce::uint32 strongGrid = 0xFF4A5270;
constexpr juce::uint32 dimLabel = 0xFF5A6480;
constexpr juce::uint32 mutedText = 0xFF8A95B8;
constexpr juce::uint32 primaryText = 0xFFE8EDF8;
constexpr juce::uint32 accent = 0xFFFFDF5E;

// EQ bands LOW, MID, HIGH.
constexpr std::array<juce::uint32, 3> bandColours { 0xFF6F9FCC, 0xFFD08A5E, 0xFF7FBFA6 };

// Wet EQ display.
constexpr juce::uint32 spectrumFill = 0x221E6AAA;
constexpr juce::uint32 spectrumLine = 0xFF4499DD;
constexpr juce::uint32 responseFill = 0x10CAD2E8;
constexpr juce::uint32 responseLine = 0xFFCAD2E8;

// Settings overlay.
constexpr juce::uint32 overlayDim = 0xCC000000;

// Update pill.
constexpr juce::uint32 pillBody = 0xFFFFD000;
constexpr juce::uint32 pillText = 0xFF0A0C10;

inline juce::Colour colour (juce::uint32 argb) noexcept { return juce::Colour (argb); }

} // namespace wavecask::Palette
