// The reader of a radio's "ipconfig" report against arbitrary text.
//
// Input: the report text.
// Properties:
//   - a result holds each value as the report wrote it: the IPs are text of the report with no CR LF in
//     them, the Ethernet MAC is at most 17 characters and the RF MAC at most 8, each found in the report
//     right after a label (so never read past its end);
//   - "N/A" stands in both RF values exactly when the report has no RF section;
//   - letter case does not change whether a report is read.
#include "loader/AddressReport.h"

#include <QByteArray>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool FoundAfterLabel(const QByteArray& lowerText, const QString& value)
{
    const QByteArray lowerValue = value.toLatin1().toLower();
    qsizetype at = lowerText.indexOf(lowerValue);
    while (at >= 0) {
        const QByteArray before = lowerText.left(at);
        if (before.endsWith(": ") || before.endsWith("ip address"))
            return true;
        // the value may follow "IP Address" and any nine characters in the RF part of the short layout
        if (at >= 19 && lowerText.mid(at - 19, 10) == "ip address")
            return true;
        at = lowerText.indexOf(lowerValue, at + 1);
    }
    return value.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<AddressReport> report = ParseAddressReport(text);
    const QByteArray lower = text.toLower();
    const bool hasRf = lower.contains("200-rf interface");

    Check(report.has_value() == ParseAddressReport(text.toUpper()).has_value());
    if (!report)
        return 0;
    Check(!report->ethIp.contains(QLatin1String("\r\n")));
    Check(report->ethMac.size() <= 17);
    Check(FoundAfterLabel(lower, report->ethIp));
    Check(FoundAfterLabel(lower, report->ethMac));
    if (!hasRf) {
        Check(report->rfIp == QLatin1String("N/A") && report->rfMac == QLatin1String("N/A"));
        return 0;
    }
    Check(!report->rfIp.contains(QLatin1String("\r\n")));
    Check(report->rfMac.size() <= 8);
    Check(FoundAfterLabel(lower, report->rfIp));
    Check(FoundAfterLabel(lower, report->rfMac));
    return 0;
}
