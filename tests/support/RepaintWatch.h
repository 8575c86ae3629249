#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stands in for the window around a component: collects every area the component and its children
// ask to repaint, in the window's coordinates, as the window's peer would before painting them.
class RepaintWatch
{
public:
    explicit RepaintWatch (juce::Component& content)
    {
        collector = new Collector (window);
        window.setCachedComponentImage (collector);
        window.setBounds (content.getBounds().withZeroOrigin().getUnion (content.getBounds()));
        window.addAndMakeVisible (content);
        window.setVisible (true);
        collector->dirty.clear();
    }

    ~RepaintWatch() { window.removeAllChildren(); }

    const juce::RectangleList<int>& dirty() const { return collector->dirty; }
    void clear() { collector->dirty.clear(); }

    juce::Component window;

private:
    class Collector : public juce::CachedComponentImage
    {
    public:
        explicit Collector (juce::Component& owner) : window (owner) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            dirty.add (window.getLocalBounds());
            return false;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            dirty.add (area);
            return false;
        }
        void releaseResources() override {}

        juce::RectangleList<int> dirty;

    private:
        juce::Component& window;
    };

    Collector* collector = nullptr;
};
