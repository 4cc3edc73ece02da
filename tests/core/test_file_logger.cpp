/*
 * Checks the log file from a record to the line on disk, using temporary directories and a clock
 * moved by hand. initialize() has to succeed before log() writes anything; it creates the folder
 * and picks the day's file. Records come in directly through log() or, between attach() and
 * detach(), from the log hub. Their text is scrubbed of secrets and written as one JSON object per
 * line. The clock supplies the timestamps, the file names, the backup names and the age limit, so
 * the tests can state them exactly.
 */
#include "core/logging/file_logger.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Appears in the expected results as app_2025-03-07.log and as the timestamp
// 2025-03-07T10:20:30.123.
const QDateTime startTime(QDate(2025, 3, 7), QTime(10, 20, 30, 123));

// A clock the test moves by hand.
struct ManualClock {
    // Shared, so moving the time here is seen by a logger that was given the clock earlier.
    std::shared_ptr<QDateTime> now = std::make_shared<QDateTime>(startTime);
    FileLogger::Clock clock() const
    {
        // The function captures the pointer and not this object, so it reads the current time at
        // each call and does not depend on the ManualClock staying alive.
        auto current = now;
        return [current] { return *current; };
    }
};

LogRecord record(
    const QString& message, LogLevel level = LogLevel::Info, const QString& logger = u"Test"_qs)
{
    LogRecord result;
    result.level = level;
    result.message = message;
    result.loggerName = logger;
    return result;
}

QList<QByteArray> readLines(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one, so check the number of lines
    // before indexing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // Each record ends in a newline, so "a\nb\n" splits into a, b and an empty piece. Just that
    // last piece is dropped; a blank line in the middle would still be counted.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList filesIn(const QString& directory)
{
    // Sorted by name and without directories, so tests can compare the list as it is.
    return QDir(directory).entryList(QDir::Files, QDir::Name);
}

// Reaches sizes around the rotation limit without writing that much text; the bytes are zeros. A
// failed QVERIFY returns from this helper alone, so the test is marked as failed but the caller
// runs on.
void fillTo(const QString& path, qint64 size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.resize(size));
}

void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Setting the time needs an open file, and ReadWrite opens it without cutting its content.
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

class TestFileLogger : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scrubString_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString hex64 = QString(64, QLatin1Char('a'));
        const QString jwt = u"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx"_qs;

        QTest::newRow("equals") << u"sent token=abc123 now"_qs << u"sent token=[redacted] now"_qs;
        // The separator and the spaces around it are replaced along with the value, so " :  "
        // becomes a plain "=".
        QTest::newRow("colon and spaces") << u"token :  abc123"_qs << u"token=[redacted]"_qs;
        QTest::newRow("capitals keep their case") << u"TOKEN=abc"_qs << u"TOKEN=[redacted]"_qs;
        QTest::newRow("quoted value loses its quotes")
            << u"token=\"abc\""_qs << u"token=[redacted]"_qs;
        // Quotes mark the whole value; otherwise it would end at the space and leave part of the
        // password behind.
        QTest::newRow("quoted value with a space")
            << u"password = \"hunter 2\" ok"_qs << u"password=[redacted] ok"_qs;
        // In free text a sensitive name also counts at the end of a longer word, here "key" in
        // "monkey". isSensitiveKey() is narrower and compares the whole key.
        QTest::newRow("end of a longer word") << u"monkey=banana"_qs << u"monkey=[redacted]"_qs;
        QTest::newRow("comma ends the value")
            << u"auth: x, user: bob"_qs << u"auth=[redacted], user: bob"_qs;
        // The name keeps its closing quote while the value loses both of its own, so the result is
        // for reading and is no longer valid JSON.
        QTest::newRow("json style") << u"{\"password\": \"hunter2\", \"user\": \"bob\"}"_qs
                                    << u"{\"password\"=[redacted], \"user\": \"bob\"}"_qs;
        QTest::newRow("json style compact")
            << u"{\"Api_Key\":\"k1\"}"_qs << u"{\"Api_Key\"=[redacted]}"_qs;
        QTest::newRow("json style number")
            << u"{\"pass\":1234,\"n\":1}"_qs << u"{\"pass\"=[redacted],\"n\":1}"_qs;
        QTest::newRow("several names on one value")
            << u"{\"login_token\":\"t\"}"_qs << u"{\"login_token\"=[redacted]}"_qs;
        // JSON quoted inside another string has a backslash before each quote. Those around the
        // value go with it, and the closing brace stays.
        QTest::newRow("escaped json style") << u"body {\\\"password\\\": \\\"hunter2\\\"}"_qs
                                            << u"body {\\\"password\\\"=[redacted]}"_qs;
        // The word alone is harmless; it takes a "=" or ":" after it to mark a value.
        QTest::newRow("name without separator") << u"token expired"_qs << u"token expired"_qs;
        QTest::newRow("64 hex digest") << (u"sha "_qs + hex64) << u"sha [redacted]"_qs;
        QTest::newRow("32 hex digits") << QString(32, QLatin1Char('F')) << u"[redacted]"_qs;
        // Together with the row above this fixes the threshold: 32 hex digits in a row are
        // redacted, 31 are not.
        QTest::newRow("31 hex digits stay")
            << QString(31, QLatin1Char('f')) << QString(31, QLatin1Char('f'));
        QTest::newRow("jwt") << (u"Bearer "_qs + jwt) << u"Bearer [redacted]"_qs;
        // Here 19 characters follow "eyJ", one too few. The next row has 20, so it stays unchanged
        // because of its capitals alone.
        QTest::newRow("eyJ with 19 characters stays")
            << u"eyJ1234567890123456789"_qs << u"eyJ1234567890123456789"_qs;
        QTest::newRow("eyJ is case-sensitive")
            << u"EYJ12345678901234567890"_qs << u"EYJ12345678901234567890"_qs;
        // The one path segment after /ws/logs/ is replaced, percent escapes included; the host
        // before it and the query after it stay readable.
        QTest::newRow("live-log url") << u"open wss://web.example/ws/logs/tok-1%2Fx?v=1 failed"_qs
                                      << u"open wss://web.example/ws/logs/[redacted]?v=1 failed"_qs;
        QTest::newRow("live-log path in quotes")
            << u"\"/ws/logs/s3ss10n\" closed"_qs << u"\"/ws/logs/[redacted]\" closed"_qs;
        QTest::newRow("plain text")
            << u"Handling deep link: server 42"_qs << u"Handling deep link: server 42"_qs;
    }
    void scrubString()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(FileLogger::scrubString(input), expected);
    }

    void sensitiveKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sensitive");
        QTest::newRow("exact") << u"token"_qs << true;
        QTest::newRow("upper case") << u"PASSWORD"_qs << true;
        QTest::newRow("Api_Key") << u"Api_Key"_qs << true;
        QTest::newRow("APIKEY") << u"APIKEY"_qs << true;
        QTest::newRow("apiKey") << u"apiKey"_qs << true;
        // Case and underscores do not count, so this is the same key as "password".
        QTest::newRow("pass_word") << u"pass_word"_qs << true;
        QTest::newRow("privateKey") << u"privateKey"_qs << true;
        // The key must match as a whole: neither a prefix, as here, nor the plural "tokens" below
        // is taken as sensitive.
        QTest::newRow("access_token") << u"access_token"_qs << false;
        QTest::newRow("username") << u"username"_qs << false;
        QTest::newRow("tokens") << u"tokens"_qs << false;
    }
    void sensitiveKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, sensitive);
        QCOMPARE(FileLogger::isSensitiveKey(key), sensitive);
    }

    void scrubMapKeepsOrderAndRecurses()
    {
        const json::Value input = json::parse(
            R"({"user":"bob","apiKey":"k","nested":{"secret":"s","note":"token=abc"},)"
            R"("list":["seed: x",5,{"Password":"p"}],"count":3})");
        const json::Object scrubbed = FileLogger::scrubMap(input.as_object());
        // A sensitive key loses its entire value, whereas text under other keys is scrubbed as a
        // free string, inside lists too. Numbers pass unchanged. Comparing the serialized bytes
        // checks the order of the keys as well.
        QCOMPARE(json::serialize(scrubbed),
            QByteArray(
                R"({"user":"bob","apiKey":"[redacted]","nested":{"secret":"[redacted]","note":"token=[redacted]"},)"
                R"("list":["seed=[redacted]",5,{"Password":"[redacted]"}],"count":3})"));
    }

    void lineFormatAndKeyOrder()
    {
        QTemporaryDir dir;
        ManualClock clock;
        FileLogger logger(dir.path(), clock.clock());
        runTask(logger.initialize());
        QVERIFY(logger.isInitialized());
        QCOMPARE(logger.currentLogFile(), dir.filePath(u"logs/app_2025-03-07.log"_qs));

        // One record covers a non-ASCII letter, a secret in the message and both optional fields.
        LogRecord full = record(u"café token=abc"_qs, LogLevel::Warning, u"Net"_qs);
        full.error = u"boom"_qs;
        full.stackTrace = u"#0 main"_qs;
        logger.log(full);
        logger.log(record(u"second"_qs, LogLevel::Severe, u"App"_qs));

        const QList<QByteArray> lines = readLines(logger.currentLogFile());
        // The first line is the logger's own "initialized" record, so the test's records start at
        // index 1.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0],
            QByteArray(
                R"({"timestamp":"2025-03-07T10:20:30.123","level":"INFO","logger":"FileLogger",)"
                R"("message":"FileLogger initialized"})"));
        // Shows that é is written as UTF-8 and not as an escape, and that error and stackTrace
        // follow the message in this order.
        QCOMPARE(lines[1],
            QByteArray(
                R"({"timestamp":"2025-03-07T10:20:30.123","level":"WARNING","logger":"Net",)"
                R"("message":"café token=[redacted]","error":"boom","stackTrace":"#0 main"})"));
        // Without an error or stack trace the keys are left out, not written as null or empty.
        QCOMPARE(lines[2],
            QByteArray(
                R"({"timestamp":"2025-03-07T10:20:30.123","level":"SEVERE","logger":"App","message":"second"})"));
    }

    void initializedLineOnlyWhenFileIsCreated()
    {
        QTemporaryDir dir;
        ManualClock clock;
        {
            FileLogger first(dir.path(), clock.clock());
            runTask(first.initialize());
            // Calling initialize() again must not add a second "initialized" line.
            runTask(first.initialize());
            first.log(record(u"one"_qs));
        }
        // A new logger on the same day finds the file and appends to it, as after a restart of the
        // application.
        FileLogger second(dir.path(), clock.clock());
        runTask(second.initialize());
        second.log(record(u"two"_qs));
        const QList<QByteArray> lines = readLines(second.currentLogFile());
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].contains("FileLogger initialized"));
        QVERIFY(lines[1].contains("\"one\""));
        QVERIFY(lines[2].contains("\"two\""));
    }

    void hubRecordsArriveInOrderOnceAttached()
    {
        QTemporaryDir dir;
        ManualClock clock;
        FileLogger logger(dir.path(), clock.clock());
        runTask(logger.initialize());
        // Speaks to the hub and knows nothing of the file logger, so its records reach the file
        // just while that is attached.
        const Logger named(u"Order"_qs);
        named.info(u"before attach"_qs);
        logger.attach();
        for (int i = 0; i < 50; ++i)
            named.info(QString::number(i));
        logger.detach();
        named.info(u"after detach"_qs);
        const QList<QByteArray> lines = readLines(logger.currentLogFile());
        // The "initialized" line and the 50 records; those sent before attach() and after detach()
        // are missing.
        QCOMPARE(lines.size(), 51);
        // The index skips the first line. The compared text includes both quotes around the
        // number, so 1 cannot pass for 11.
        for (int i = 0; i < 50; ++i)
            QVERIFY2(
                lines[i + 1].endsWith(QByteArray("\"message\":\"" + QByteArray::number(i) + "\"}")),
                lines[i + 1].constData());
    }

    // Qt's own messages arrive through the message handler; the file knows only INFO, WARNING
    // and SEVERE, so debug messages stay out of it.
    void qtMessagesUseTheFileLevels_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("level");
        // An empty level means that no line is expected.
        QTest::newRow("debug") << int(QtDebugMsg) << QString();
        QTest::newRow("info") << int(QtInfoMsg) << u"INFO"_qs;
        QTest::newRow("warning") << int(QtWarningMsg) << u"WARNING"_qs;
        QTest::newRow("critical") << int(QtCriticalMsg) << u"SEVERE"_qs;
    }
    void qtMessagesUseTheFileLevels()
    {
        QFETCH(int, type);
        QFETCH(QString, level);
        QTemporaryDir dir;
        ManualClock clock;
        FileLogger logger(dir.path(), clock.clock());
        runTask(logger.initialize());
        logger.attach();
        // Sends Qt's messages to the hub, from where the attached logger receives them.
        LogHub::installQtMessageHandler();
        switch (QtMsgType(type)) {
        case QtDebugMsg:
            qDebug("from Qt");
            break;
        case QtInfoMsg:
            qInfo("from Qt");
            break;
        case QtWarningMsg:
            qWarning("from Qt");
            break;
        default:
            qCritical("from Qt");
            break;
        }
        // Puts back Qt's default handler before the checks below, since a failing check returns at
        // once and would leave the hub's handler in place for later tests.
        qInstallMessageHandler(nullptr);
        logger.detach();

        const QList<QByteArray> lines = readLines(logger.currentLogFile());
        // The "initialized" line is there in either case, so a message that was let through makes
        // two.
        QCOMPARE(lines.size(), level.isEmpty() ? 1 : 2);
        for (const QByteArray& line : lines)
            QVERIFY2(!line.contains("\"FINE\""), line.constData());
        if (level.isEmpty())
            return;
        const QJsonObject entry = QJsonDocument::fromJson(lines[1]).object();
        QCOMPARE(entry.value(u"level"_qs).toString(), level);
        QCOMPARE(entry.value(u"logger"_qs).toString(), u"Qt"_qs);
        QCOMPARE(entry.value(u"message"_qs).toString(), u"from Qt"_qs);
    }

    void failedInitializeTurnsLoggingOff()
    {
        QTemporaryDir dir;
        // The documents "directory" is a plain file, so "logs" cannot be created below it.
        const QString blocked = dir.filePath(u"documents"_qs);
        fillTo(blocked, 1);
        FileLogger logger(blocked);
        runTask(logger.initialize());
        QVERIFY(!logger.isInitialized());
        // Without a successful initialize(), logging and cleaning do nothing and report no error.
        logger.log(record(u"dropped"_qs));
        runTask(logger.cleanOldLogs());
        // The blocking file is still alone, so nothing was created beside it either.
        QCOMPARE(filesIn(dir.path()), QStringList { u"documents"_qs });
    }

    void missingDocumentsDirectoryIsCreated()
    {
        QTemporaryDir dir;
        // Three missing levels at once: the parents must be created too, not just the last
        // directory.
        FileLogger logger(dir.filePath(u"not/yet/there"_qs));
        runTask(logger.initialize());
        QVERIFY(logger.isInitialized());
        QVERIFY(QFile::exists(logger.currentLogFile()));
    }

    // The log is the user's own: the folder and every file in it, whether created now, left by
    // an earlier run or started by a rotation, are closed to the group and to others.
    void logFilesAreOwnerOnly_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::addColumn<bool>("rotate");
        QTest::newRow("new file") << false << false;
        QTest::newRow("left readable by an earlier run") << true << false;
        QTest::newRow("after a rotation") << false << true;
    }
    void logFilesAreOwnerOnly()
    {
        QFETCH(bool, leftOpen);
        QFETCH(bool, rotate);
        QTemporaryDir dir;
        ManualClock clock;
        const QString logs = dir.filePath(u"logs"_qs);
        // Sets up a folder and a log of the day that others can read, so that initialize() has to
        // tighten existing permissions and not merely create new files correctly.
        if (leftOpen) {
            QVERIFY(QDir().mkpath(logs));
            QVERIFY(QFile::setPermissions(logs, QFileDevice::Permissions(0x7755)));
            const QString today = logs + u"/app_2025-03-07.log"_qs;
            fillTo(today, 10);
            // Read and write for the owner, read for the group and others; the folder above
            // additionally has the execute bits.
            QVERIFY(QFile::setPermissions(today, QFileDevice::Permissions(0x6644)));
        }
        FileLogger logger(dir.path(), clock.clock());
        runTask(logger.initialize());
        QVERIFY(logger.isInitialized());
        logger.log(record(u"one"_qs));
        if (rotate) {
            // Brings the file to the limit, so the next record starts a new one.
            fillTo(logger.currentLogFile(), FileLogger::maxFileSize);
            logger.log(record(u"two"_qs));
        }
        // Owner bits 0x7000, group 0x0070, others 0x0007.
        QCOMPARE(int(QFileInfo(logs).permissions()) & 0x7077, 0x7000);
        const QStringList files = filesIn(logs);
        // After a rotation the backup is checked along with the new file.
        QCOMPARE(files.size(), rotate ? 2 : 1);
        // Files are expected to have read and write for the owner, without execute. The mask
        // leaves out 0x0700, Qt's separate bits for the current user.
        for (const QString& name : files)
            QCOMPARE(int(QFileInfo(logs + u'/' + name).permissions()) & 0x7077, 0x6000);
        // Looks for a part of the line, because in the reused file the record follows ten filler
        // bytes that have no newline.
        QVERIFY(readLines(logger.currentLogFile()).last().contains(rotate ? "two" : "one"));
    }

    void rotation_data()
    {
        QTest::addColumn<qint64>("initialSize");
        QTest::addColumn<int>("writesBeforeRotation");
        // The size is checked before writing. One byte below the limit the record is still
        // appended whole, which takes the file past the limit, and the following write rotates.
        QTest::newRow("one byte short: appended, next write rotates")
            << FileLogger::maxFileSize - 1 << 1;
        QTest::newRow("at the limit: rotates at once") << FileLogger::maxFileSize << 0;
    }
    void rotation()
    {
        QFETCH(qint64, initialSize);
        QFETCH(int, writesBeforeRotation);
        QTemporaryDir dir;
        ManualClock clock;
        FileLogger logger(dir.path(), clock.clock());
        runTask(logger.initialize());
        const QString original = logger.currentLogFile();
        // Changes the size without the logger's knowledge, so the limit has to be judged by the
        // file itself and not by a count of bytes written.
        fillTo(original, initialSize);

        for (int i = 0; i < writesBeforeRotation; ++i)
            logger.log(record(u"kept"_qs));
        QCOMPARE(filesIn(logger.logsDirectory()).size(), 1);
        const qint64 sizeBeforeRotation = QFileInfo(original).size();
        // Makes sure that the "kept" record really went into the old file, and that nothing was
        // written in the row that rotates at once.
        QCOMPARE(sizeBeforeRotation > initialSize, writesBeforeRotation > 0);

        // The rotation happens after midnight: the fresh file is named after the new day.
        *clock.now = QDateTime(QDate(2025, 3, 8), QTime(0, 0, 1));
        logger.log(record(u"fresh"_qs));
        // The backup keeps the old day's name and adds the clock's time in milliseconds. The clock
        // stands still, so the test can work out the exact name.
        const QString backup
            = original + u".bak."_qs + QString::number(clock.now->toMSecsSinceEpoch());
        QVERIFY(QFile::exists(backup));
        QCOMPARE(QFileInfo(backup).size(), sizeBeforeRotation);
        QCOMPARE(logger.currentLogFile(), dir.filePath(u"logs/app_2025-03-08.log"_qs));
        const QList<QByteArray> lines = readLines(logger.currentLogFile());
        // A file started by rotation holds just the record that caused it; the "initialized" line
        // belongs to files created by initialize().
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains("\"fresh\""));
        // The old file was renamed, not copied.
        QVERIFY(!QFile::exists(original));
    }

    void fileNameFixedPastMidnight()
    {
        QTemporaryDir dir;
        ManualClock clock;
        FileLogger logger(dir.path(), clock.clock());
        runTask(logger.initialize());
        *clock.now = startTime.addDays(1);
        // A new day alone does not change the file: the name is chosen in initialize() and stays
        // until a rotation.
        logger.log(record(u"late"_qs));
        QCOMPARE(filesIn(logger.logsDirectory()), QStringList { u"app_2025-03-07.log"_qs });
        // The "initialized" line and the late record share the old day's file.
        QCOMPARE(readLines(logger.currentLogFile()).size(), 2);
    }

    void cleanOldLogsByModificationTime()
    {
        QTemporaryDir dir;
        ManualClock clock;
        FileLogger logger(dir.path(), clock.clock());
        runTask(logger.initialize());
        const QDir logs(logger.logsDirectory());
        // One second past the age limit, measured by the hand-moved clock.
        const QDateTime expired = startTime.addSecs(-FileLogger::maxAgeSeconds - 1);
        const QDateTime recent = startTime.addDays(-6);
        // Age comes from the modification time, while the name decides whether a file is a log at
        // all. Old logs and backups go, even with another prefix such as "x", but the equally old
        // notes.txt stays.
        const struct {
            const char* name;
            QDateTime modified;
        } files[] = {
            { "app_2025-02-27.log", expired },
            { "app_2025-03-01.log", recent },
            { "app_2025-02-20.log.bak.1740000000000", expired },
            { "x.log.bak.1", expired },
            { "notes.txt", expired },
        };
        for (const auto& file : files) {
            fillTo(logs.filePath(QString::fromLatin1(file.name)), 10);
            // Set after filling, because writing to the file would renew its modification time.
            setModified(logs.filePath(QString::fromLatin1(file.name)), file.modified);
        }
        // A directory with a log-like prefix must survive the cleaning; filesIn() does not list
        // directories, so it is checked separately below.
        QVERIFY(logs.mkdir(u"app_old_dir"_qs));

        runTask(logger.cleanOldLogs());
        QCOMPARE(filesIn(logs.path()),
            (QStringList { u"app_2025-03-01.log"_qs, u"app_2025-03-07.log"_qs, u"notes.txt"_qs }));
        QVERIFY(QFileInfo(logs.filePath(u"app_old_dir"_qs)).isDir());
    }
};

QTEST_GUILESS_MAIN(TestFileLogger)
#include "test_file_logger.moc"
