#pragma once

#include "platform/Prompter.h"

// Answers every prompt without showing it: a benchmark has nobody to ask.
class SilentPrompter : public Prompter
{
public:
    Answer MessageBox(const QString&, const QString&, Icon, Buttons) override { return Answer::Ok; }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> OpenFileName(const QString&, const QString&, const QString&) override
    {
        return {};
    }
    std::optional<QString> SaveFileName(const QString&, const QString&, const QString&) override
    {
        return {};
    }
};
