// "Is this still the device that was read?": what one listing means for the worker's device,
// from a table of listings, without a thread or a tool.

#include "common/testmain.h"

#include "worker/devicesession.h"

#include <QtTest>

Q_DECLARE_METATYPE(DfuListOutcome)
Q_DECLARE_METATYPE(Sighting)

namespace {

const QString serialA = QStringLiteral("3574364C3034");
const QString serialB = QStringLiteral("335A36863335");
const QByteArray identityA = QByteArray::fromHex("11472301"
                                                 "8c000000"
                                                 "0102030405060708");
const QByteArray identityB = QByteArray::fromHex("11472301"
                                                 "03000000"
                                                 "0102030405060708");

DeviceListing listingOf(DfuListOutcome outcome, const QStringList &serials)
{
    DeviceListing listing;
    listing.outcome = outcome;
    listing.serials = serials;
    return listing;
}

// A session whose current device has that serial; none when it is empty.
DeviceSession sessionWith(const QString &serial)
{
    DeviceSession session;
    if (!serial.isEmpty())
        session.beginReading(serial);
    return session;
}

} // namespace

class TestDeviceSession : public QObject
{
    Q_OBJECT

private slots:
    void sighting_data()
    {
        QTest::addColumn<DfuListOutcome>("outcome");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<QString>("current");
        QTest::addColumn<Sighting>("sighting");
        QTest::addColumn<QString>("seenInstead");

        QTest::newRow("nothing read yet, one device")
            << one_dfu_device << QStringList{serialA} << QString() << Sighting::NewDevice
            << "another device (serial " + serialA + ")";
        QTest::newRow("the device read last") << one_dfu_device << QStringList{serialA} << serialA
                                              << Sighting::SameDevice << QString();
        QTest::newRow("replaced by another")
            << one_dfu_device << QStringList{serialB} << serialA << Sighting::NewDevice
            << "another device (serial " + serialB + ")";
        QTest::newRow("gone") << no_dfu_device << QStringList() << serialA << Sighting::NoDevice
                              << "no usable device";
        // Two devices, one of them the device read last: it cannot be told which one the tool
        // would act on.
        QTest::newRow("a second device beside it")
            << multiple_dfu_devices << QStringList{serialA, serialB} << serialA
            << Sighting::NoDevice << "2 devices";
        QTest::newRow("listed with the wrong number of settings")
            << invalid_dfu_device << QStringList{serialA} << serialA << Sighting::NoDevice
            << "no usable device";
        QTest::newRow("a failed listing") << no_dfu_device << QStringList() << QString()
                                          << Sighting::NoDevice << "no usable device";
        // Serials are compared as written, case included.
        QTest::newRow("serial in other case")
            << one_dfu_device << QStringList{serialA.toLower()} << serialA << Sighting::NewDevice
            << "another device (serial " + serialA.toLower() + ")";
    }
    void sighting()
    {
        QFETCH(DfuListOutcome, outcome);
        QFETCH(QStringList, serials);
        QFETCH(QString, current);
        QFETCH(Sighting, sighting);
        QFETCH(QString, seenInstead);
        const DeviceListing listing = listingOf(outcome, serials);
        QCOMPARE(sessionWith(current).sightingIn(listing), sighting);
        QCOMPARE(listing.showsOnly(current), sighting == Sighting::SameDevice);
        if (sighting != Sighting::SameDevice)
            QCOMPARE(listing.seenInstead(), seenInstead);
    }

    // Each reading gets a new connection number; a failed reading and a forgotten device have
    // none, so that no request can be carried out for them.
    void connectionsAndTheWrittenDevice()
    {
        DeviceSession session;
        QCOMPARE(session.connection(), quint64(0));
        session.beginReading(serialA);
        session.readingSucceeded(identityA);
        const quint64 first = session.connection();
        QVERIFY(first != 0);
        QVERIFY(!session.isWrittenDevice());
        session.markWritten();
        QVERIFY(session.isWrittenDevice());
        session.forget();
        QCOMPARE(session.connection(), quint64(0));
        QVERIFY(!session.isWrittenDevice());
        session.beginReading(serialA);
        // Not known before its identity area was read.
        QVERIFY(!session.isWrittenDevice());
        session.readingSucceeded(identityA);
        QVERIFY(session.connection() > first);
        QVERIFY(session.isWrittenDevice());
        const AnnouncedDevice announced = session.announce(DeviceInfo());
        QCOMPARE(announced.serial, serialA);
        QVERIFY(announced.written);
        QCOMPARE(announced.connection, session.connection());
        session.beginReading(serialB);
        QVERIFY(!session.isWrittenDevice());
        session.readingFailed();
        QCOMPARE(session.connection(), quint64(0));
    }

    // The same serial is not the same device: some boot loaders report one fixed serial on
    // every chip, so the written device is also known by its identity area.
    void writtenDeviceHasTheWrittenIdentity_data()
    {
        QTest::addColumn<QString>("serialBack");
        QTest::addColumn<QByteArray>("identityBack");
        QTest::addColumn<bool>("written");
        QTest::newRow("same serial, same identity") << serialA << identityA << true;
        QTest::newRow("same serial, other identity") << serialA << identityB << false;
        QTest::newRow("same serial, identity unread") << serialA << QByteArray() << false;
        QTest::newRow("other serial, same identity") << serialB << identityA << false;
    }
    void writtenDeviceHasTheWrittenIdentity()
    {
        QFETCH(QString, serialBack);
        QFETCH(QByteArray, identityBack);
        QFETCH(bool, written);
        DeviceSession session;
        session.beginReading(serialA);
        session.readingSucceeded(identityA);
        session.markWritten();
        session.forget();
        session.beginReading(serialBack);
        session.readingSucceeded(identityBack);
        QCOMPARE(session.isWrittenDevice(), written);
        QCOMPARE(session.announce(DeviceInfo()).written, written);
        QCOMPARE(session.identityArea(), identityBack);
    }
};

UPGRADER_TEST_MAIN(TestDeviceSession)
#include "tst_devicesession.moc"
