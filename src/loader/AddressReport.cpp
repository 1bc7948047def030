#include "loader/AddressReport.h"

#include <string>

namespace {

// Labels as the radio prints them, in lower case: matching ignores letter case.
constexpr char kRfSection[] = "200-rf interface";
constexpr char kShortIp[] = "ip address.......: ";
constexpr char kShortMac[] = "mac address......: ";
constexpr char kLongIp[] = "ip address..........: ";
constexpr char kLongMac[] = "mac address.........: ";
// Positions of the layout rules are the MAC labels without their trailing blank.
constexpr char kShortMacKey[] = "mac address......:";
constexpr char kLongMacKey[] = "mac address.........:";
// In the RF part of the short layout the IP value starts this far after "IP Address", whatever its dots.
constexpr char kIpWord[] = "ip address";
constexpr qsizetype kShortLabelLength = 19;
constexpr qsizetype kEthernetMacLength = 17;
constexpr qsizetype kRfMacLength = 8;

constexpr qsizetype Length(const char* text)
{
    return static_cast<qsizetype>(std::char_traits<char>::length(text));
}

// Searches the lower-case copy of the report; positions are the same in the original.
class Report
{
public:
    explicit Report(const QByteArray& text) : m_text(text), m_lower(text.toLower()) {}

    qsizetype Find(const char* label, qsizetype from = 0) const { return m_lower.indexOf(label, from); }
    // 1-based position as the layout rules count it, 0 when absent.
    qsizetype Position(const char* label) const { return Find(label) + 1; }

    // The text from start to the next CR LF (or the end of the report).
    QString LineFrom(qsizetype start) const
    {
        start = qMin(start, m_text.size());
        qsizetype end = m_text.indexOf("\r\n", start);
        if (end < 0)
            end = m_text.size();
        return QString::fromLatin1(m_text.mid(start, end - start));
    }
    // length characters from start, fewer when the report ends first.
    QString Fixed(qsizetype start, qsizetype length) const
    {
        return QString::fromLatin1(m_text.mid(qMin(start, m_text.size()), length));
    }

private:
    const QByteArray& m_text;
    QByteArray m_lower;
};

// A value after a label found at or after from: the IP to the line end, the MAC of fixed length.
struct Found
{
    qsizetype at = -1;
    QString value;
};

Found IpAfter(const Report& report, const char* label, qsizetype from)
{
    Found found;
    found.at = report.Find(label, from);
    if (found.at >= 0)
        found.value = report.LineFrom(found.at + Length(label));
    return found;
}

Found MacAfter(const Report& report, const char* label, qsizetype from, qsizetype length)
{
    Found found;
    found.at = report.Find(label, from);
    if (found.at >= 0)
        found.value = report.Fixed(found.at + Length(label), length);
    return found;
}

} // namespace

std::optional<AddressReport> ParseAddressReport(const QByteArray& text)
{
    const Report report(text);
    const qsizetype r = report.Position(kRfSection);
    const qsizetype s = report.Position(kShortMacKey);
    const qsizetype l = report.Position(kLongMacKey);

    const char* ethIpLabel = nullptr;
    const char* ethMacLabel = nullptr;
    if (r == 0 && s > 1) {
        ethIpLabel = kShortIp;
        ethMacLabel = kShortMac;
    } else if (r == 0 && s < 2 && l > 1) {
        ethIpLabel = kShortIp;
        ethMacLabel = kLongMac;
    } else if (r > 0 && s < 2 && l > 1) {
        ethIpLabel = kLongIp;
        ethMacLabel = kLongMac;
    } else if (r > 0 && s > 1) {
        ethIpLabel = kShortIp;
        ethMacLabel = kShortMac;
    } else {
        return std::nullopt;
    }

    Found ethIp = IpAfter(report, ethIpLabel, 0);
    if (ethIp.at < 0 && r == 0 && ethMacLabel == kLongMac) {
        // Without an RF section but with the long MAC label, a radio that prints the long IP label too is
        // read as well: the short IP label alone would leave its report unread.
        ethIp = IpAfter(report, kLongIp, 0);
    }
    if (ethIp.at < 0)
        return std::nullopt;
    const Found ethMac = MacAfter(report, ethMacLabel, ethIp.at, kEthernetMacLength);
    if (ethMac.at < 0)
        return std::nullopt;

    AddressReport result;
    result.ethIp = ethIp.value;
    result.ethMac = ethMac.value;
    if (r == 0) {
        result.rfIp = QStringLiteral("N/A");
        result.rfMac = QStringLiteral("N/A");
        return result;
    }

    const qsizetype rfPart = r - 1;
    Found rfIp;
    Found rfMac;
    if (s > 1) {
        rfIp.at = report.Find(kIpWord, rfPart);
        if (rfIp.at >= 0)
            rfIp.value = report.LineFrom(rfIp.at + kShortLabelLength);
        rfMac = MacAfter(report, kShortMac, rfPart, kRfMacLength);
    } else {
        rfIp = IpAfter(report, kLongIp, rfPart);
        rfMac = MacAfter(report, kLongMac, rfPart, kRfMacLength);
    }
    if (rfIp.at < 0 || rfMac.at < 0)
        return std::nullopt;
    result.rfIp = rfIp.value;
    result.rfMac = rfMac.value;
    return result;
}
