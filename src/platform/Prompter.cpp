/*
 * Builds the common exclamation box from the abstract MessageBox and ignores its answer.
 */
#include "platform/Prompter.h"

void Prompter::ShowExclamation(const QString& title, const QString& text)
{
    MessageBox(title, text, Icon::Exclamation, Buttons::Ok);
}
