#pragma once

#include <functional>

class ChildForm;
class DataTestForm;

// How the main window makes the windows of its slots. A slot whose factory is empty has no window yet:
// its menu items stay disabled, and start-up and closing pass over it.
struct FormFactories
{
    // Told its window number (0 to 7), which sets the terminal's kind and title.
    std::function<ChildForm*(int windowNumber)> terminal;
    // Given what to run when the window closes (the main window refreshes its port display).
    std::function<ChildForm*(std::function<void()> onClosed)> portSettings;
    std::function<ChildForm*()> pingTest;
    std::function<ChildForm*()> loader;
    std::function<DataTestForm*()> dataTest;
};
