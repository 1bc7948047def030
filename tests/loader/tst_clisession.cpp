#include "loader/CliSession.h"

#include <QTest>

class TestCliSession : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(TestCliSession)
#include "tst_clisession.moc"
