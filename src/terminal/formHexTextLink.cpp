// The local link: lines typed in a terminal of another running instance are sent on this one's port, and
// the other way round.
#include "platform/LocalLinkClient.h"
#include "terminal/LinkAddress.h"
#include "terminal/formHexText.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace {
const QString PeerApplication = QStringLiteral("Vantrel");
const QString PeerTopic = QStringLiteral("EngTerminal");
const QString SourceItem = QStringLiteral("labelDdeSrc");
} // namespace

void formHexText::DdeEnableClicked(bool checked)
{
    if (!checked) {
        EndDdeDestinationLink();
        return;
    }
    if (!m_linkHub)
        return;
    EnsureDdeDestination();
    // Linking waits for the peer with window events running; a window closed meanwhile lets the link go.
    const HandlerScope scope(*this);
    // A peer that is not there leaves the box checked and nothing linked, as a failed link always has.
    const bool linked = m_ddeDestination->Link(PeerApplication, PeerTopic, SourceItem);
    if (!scope.StillOpen()) {
        if (!IsLoaded())
            m_ddeDestination->Unlink();
        return;
    }
    if (!linked)
        return;
    m_ddeDestination->Execute(LinkAddressText({m_linkHub->ApplicationName(), LinkTopic(), SourceItem}));
}

void formHexText::EnsureDdeDestination()
{
    if (m_ddeDestination)
        return;
    m_ddeDestination = new LocalLinkClient(*m_linkHub, this);
    connect(m_ddeDestination, &LocalLinkClient::ValueChanged, this, &formHexText::SetDdeDestination);
    connect(m_ddeDestination, &LocalLinkClient::Closed, this, &formHexText::LinkClose);
}

void formHexText::EndDdeDestinationLink()
{
    if (m_ddeDestination)
        m_ddeDestination->Unlink();
    // Emptied by the program: not a line to send.
    m_settingDestination = true;
    labelDdeDst->setText(QString());
    m_settingDestination = false;
}

void formHexText::SetDdeDestination(const QString& caption)
{
    if (labelDdeDst->text() == caption)
        return;
    labelDdeDst->setText(caption);
    if (!m_settingDestination)
        DdeDestinationChanged(caption);
}

void formHexText::DdeDestinationChanged(const QString& caption)
{
    if (checkDdeEnable->isChecked())
        return;
    LinkAddress address{m_ddeApplication, m_ddeTopic, m_ddeItem};
    TakeLinkAddress(caption, address);
    m_ddeApplication = address.application;
    m_ddeTopic = address.topic;
    m_ddeItem = address.item;
    const HandlerScope scope(*this);
    ConnectDdeLink();
    if (!scope.StillOpen())
        return;
    if (m_ddeLinkMade) {
        // The caption that came with a new link is its address, not a line to send.
        m_ddeLinkMade = false;
        return;
    }
    textTxData->setText(caption);
    SendTxData();
}

void formHexText::ConnectDdeLink()
{
    if (!m_linkHub || m_ddeApplication.isEmpty() || m_ddeTopic.isEmpty() || m_ddeItem.isEmpty())
        return;
    if (m_ddeDestination && m_ddeDestination->IsLinked())
        return;
    EnsureDdeDestination();
    const HandlerScope scope(*this);
    m_ddeDestination->Link(m_ddeApplication, m_ddeTopic, m_ddeItem);
    if (!scope.StillOpen()) {
        if (!IsLoaded())
            m_ddeDestination->Unlink();
        return;
    }
    m_ddeLinkMade = true;
}

void formHexText::SendToDdeSource(const QString& text)
{
    if (!m_linkHub || !m_ddeDestination || !m_ddeDestination->IsLinked())
        return;
    // The peer sees changes only: the same line twice goes out with an empty one between.
    if (text == m_lastPublished) {
        labelDdeSrc->setText(QString());
        m_linkHub->SetItem(LinkTopic(), SourceItem, QString());
    }
    m_lastPublished = text;
    labelDdeSrc->setText(text);
    m_linkHub->SetItem(LinkTopic(), SourceItem, text);
}

void formHexText::LinkExecute(const QString& command)
{
    if (!IsLoaded())
        return;
    SetDdeDestination(command);
}

void formHexText::LinkClose()
{
    m_ddeApplication.clear();
    m_ddeTopic.clear();
    m_ddeItem.clear();
    m_ddeLinkMade = false;
    EndDdeDestinationLink();
    checkDdeEnable->setChecked(false);
}
