/*
 * Opens a plug-in's editor in a real X11 window and either photographs it or opens and closes it
 * repeatedly. Both entry points get the window from openEditor, then run the message loop by hand,
 * since the editor can only paint and react while messages are dispatched. They must therefore run
 * on the JUCE message thread. The picture is read back from the X server, so it shows what the
 * window really displayed.
 */
#include "EditorSnapshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wavecask::host
{
namespace
{
    // Blocks the caller for the given time while dispatching messages in slices of 20 ms, so it
    // may overrun slightly.
    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        while (juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    // JUCE installs a forgiving X error handler only in its own applications; in a
    // console host Xlib's default one would end the process on a harmless request
    // error (a window manager's atom missing on a bare X server, for example).
    void installForgivingXErrorHandler()
    {
        // A static local runs its initialiser once, so reopening editors does not set the handler
        // again.
        static const bool installed = [] {
            XSetErrorHandler (ignoreXError);
            return true;
        }();
        juce::ignoreUnused (installed);
    }

    // A plain top-level window holding the editor, as a host's plug-in window would.
    std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& plugin, juce::String& error)
    {
        // Checked before the editor is created, so that a missing display becomes an error text
        // for the caller.
        if (juce::String (std::getenv ("DISPLAY")).isEmpty())
        {
            error = "no X display (set DISPLAY, e.g. run under xvfb-run)";
            return nullptr;
        }
        installForgivingXErrorHandler();
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
        {
            error = "the plug-in created no editor";
            return nullptr;
        }
        editor->setTopLeftPosition (0, 0);
        // Gives the editor a native window of its own; without it getPeer() would return null and
        // there would be nothing to grab.
        editor->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        editor->setVisible (true);
        return editor;
    }

    // Uses its own connection to the X server, closed again on each path once opened. The
    // requested area must lie inside the window.
    juce::Image grabWindow (::Window window, int width, int height, juce::String& error)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
        {
            error = "cannot open the X display";
            return {};
        }
        XSync (display, False);
        XImage* pixels = XGetImage (display, window, 0, 0, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);
        // A refused request comes back as null here because the installed handler ignores the X
        // error; Xlib's default handler would have ended the process.
        if (pixels == nullptr)
        {
            XCloseDisplay (display);
            error = "cannot read the editor window from the X server";
            return {};
        }

        juce::Image image (juce::Image::RGB, width, height, false);
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const unsigned long p = XGetPixel (pixels, x, y);
                // The shifts expect 8 bits per colour with red on top: a pixel of 0x336699 gives
                // red 0x33, green 0x66 and blue 0x99.
                const auto r = static_cast<juce::uint8> ((p & pixels->red_mask) >> 16);
                const auto g = static_cast<juce::uint8> ((p & pixels->green_mask) >> 8);
                const auto b = static_cast<juce::uint8> (p & pixels->blue_mask);
                out.setPixelColour (x, y, juce::Colour (r, g, b));
            }
        XDestroyImage (pixels);
        XCloseDisplay (display);
        return image;
    }
}

juce::Image snapshotEditor (juce::AudioPluginInstance& plugin, juce::String& error, int settleMilliseconds)
{
    auto editor = openEditor (plugin, error);
    if (editor == nullptr)
        return {};

    // Gives the editor time to lay out and paint before its window is read.
    pumpMessages (settleMilliseconds);

    juce::Image image;
    if (auto* peer = editor->getPeer())
        image = grabWindow (reinterpret_cast<::Window> (peer->getNativeHandle()), editor->getWidth(), editor->getHeight(), error);
    else
        error = "the editor has no window";

    // The editor goes before the plug-in that made it, and the pumping afterwards lets messages
    // left by the closing be handled.
    editor.reset();
    pumpMessages (100);
    return image;
}

bool openAndCloseEditor (juce::AudioPluginInstance& plugin, int times, juce::String& error)
{
    // Each round builds a new editor and stops at the first that fails to open. With times at 0
    // nothing is opened and the result is true.
    for (int i = 0; i < times; ++i)
    {
        auto editor = openEditor (plugin, error);
        if (editor == nullptr)
            return false;
        pumpMessages (150);
        editor.reset();
        pumpMessages (50);
    }
    return true;
}

} // namespace wavecask::host
