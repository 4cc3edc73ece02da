/*
 * Checks that deploy templates are accepted or refused with exact messages, that the built-in list
 * stays stable, and that passwords, idempotency keys and user templates come out in a fixed form.
 * Validation is table driven: validate_data() builds one template and one expected message per
 * row, and validate() runs once for each row. The tests of generated text mostly replace the
 * random source with ScriptedBytes, so the expected characters can be worked out from the bytes
 * put in.
 */
#include "domain/entities/deploy_template.h"
#include "platform/json.h"
#include "support/json_text.h"

#include <QRegularExpression>
#include <QTest>

#include <deque>

namespace {

// Hands out the scripted bytes in order, then counts how many more were asked for.
struct ScriptedBytes {
    // Queue and counter sit behind shared pointers because source() returns a copyable function:
    // whichever copy draws a byte, the test sees the same queue shrink and the same count rise.
    std::shared_ptr<std::deque<quint8>> bytes = std::make_shared<std::deque<quint8>>();
    std::shared_ptr<int> overrun = std::make_shared<int>(0);

    SecureByteSource source() const
    {
        // Calling front() on an empty queue is undefined, so the source answers 0 and records the
        // extra request. A test that needs an exact byte count checks overrun for 0 afterwards.
        return [bytes = bytes, overrun = overrun]() -> quint8 {
            if (bytes->empty()) {
                ++*overrun;
                return 0;
            }
            const quint8 next = bytes->front();
            bytes->pop_front();
            return next;
        };
    }
};

DeployTemplate withImage(const QString& image)
{
    DeployTemplate t;
    t.image = image;
    return t;
}

} // namespace

class TestDeployTemplate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validate_data()
    {
        QTest::addColumn<DeployTemplate>("deployTemplate");
        QTest::addColumn<QString>("message"); // "" for valid

        const QString imageMessage = u"Template image reference is invalid"_qs;
        const QString sizeMessage = u"Template image is missing or too long"_qs;
        QTest::newRow("plain") << withImage(u"mexalhub/torch:2.0.1"_qs) << QString();
        QTest::newRow("registry port") << withImage(u"registry:5000/team/app:v1"_qs) << QString();
        QTest::newRow("digest") << withImage(u"ollama/ollama@sha256:"_qs + QString(64, u'a'))
                                << QString();
        // The letters are plain at either length, so this row and the next pin the limit itself:
        // 128 passes, 129 is refused.
        QTest::newRow("128") << withImage(QString(128, u'a')) << QString();
        QTest::newRow("129") << withImage(QString(129, u'a')) << sizeMessage;
        QTest::newRow("empty") << withImage(QString()) << sizeMessage;
        QTest::newRow("capital") << withImage(u"MyImage"_qs) << imageMessage;
        QTest::newRow("double slash") << withImage(u"team//app"_qs) << imageMessage;
        QTest::newRow("empty tag") << withImage(u"app:"_qs) << imageMessage;
        QTest::newRow("dash tag") << withImage(u"app:-x"_qs) << imageMessage;
        // In Perl-style patterns a $ also matches just before a final line break, so a check
        // anchored that way would let this text through.
        QTest::newRow("trailing line break") << withImage(u"ollama/ollama\n"_qs) << imageMessage;
        // 130 code units in 65 characters: the length counts UTF-16 units.
        QString wide;
        for (int i = 0; i < 65; ++i)
            wide += QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("utf16 units") << withImage(wide) << sizeMessage;

        DeployTemplate ports = withImage(u"app"_qs);
        for (int i = 1; i <= 6; ++i)
            ports.ports.append({ u"x"_qs, u"udp"_qs });
        // Each of the six entries also has a bad port and a bad protocol, yet the count message is
        // expected, so the number of ports has to be checked before their contents.
        QTest::newRow("six ports before any port check")
            << ports << u"Template has too many ports (max 5)"_qs;
        // Puts a valid entry ahead of the one under test, so a check that stops after the first
        // port is caught.
        const auto port = [](const QString& key, const QString& protocol) {
            DeployTemplate t = withImage(u"app"_qs);
            t.ports = { { u"22"_qs, u"tcp"_qs }, { key, protocol } };
            return t;
        };
        QTest::newRow("port 1") << port(u"1"_qs, u"tcp"_qs) << QString();
        QTest::newRow("port 65535 HTTP") << port(u"65535"_qs, u"HTTP"_qs) << QString();
        // Port text is read leniently: " +80 " is 80 and, in the next row, 0x50 is 5 * 16 = 80.
        // The protocol is matched without regard to case.
        QTest::newRow("port with blanks and sign") << port(u" +80 "_qs, u"Tcp"_qs) << QString();
        QTest::newRow("port hex") << port(u"0x50"_qs, u"tcp"_qs) << QString();
        QTest::newRow("port 0") << port(u"0"_qs, u"tcp"_qs) << u"Template port \"0\" is invalid"_qs;
        QTest::newRow("port 65536")
            << port(u"65536"_qs, u"tcp"_qs) << u"Template port \"65536\" is invalid"_qs;
        QTest::newRow("port abc") << port(u"abc"_qs, u"tcp"_qs)
                                  << u"Template port \"abc\" is invalid"_qs;
        QTest::newRow("port empty")
            << port(QString(), u"tcp"_qs) << u"Template port \"\" is invalid"_qs;
        // These are the Arabic-Indic digits for 80. Being a digit in Unicode is not enough, and
        // the refused key is quoted unchanged in the message.
        QTest::newRow("port arabic digits") << port(u"\u0668\u0660"_qs, u"tcp"_qs)
                                            << u"Template port \"\u0668\u0660\" is invalid"_qs;
        // Port 53 is in range, so the protocol alone is the reason for refusal.
        QTest::newRow("udp") << port(u"53"_qs, u"udp"_qs)
                             << u"Template port protocol \"udp\" is invalid"_qs;

        const auto env = [](TextPairs pairs) {
            DeployTemplate t = withImage(u"app"_qs);
            t.env = std::move(pairs);
            return t;
        };
        QTest::newRow("key _X1") << env({ { u"_X1"_qs, u"v"_qs } }) << QString();
        QTest::newRow("key 1ABC") << env({ { u"1ABC"_qs, u"v"_qs } })
                                  << u"Template env key \"1ABC\" is invalid"_qs;
        QTest::newRow("key my_key")
            << env({ { u"my_key"_qs, u"v"_qs } }) << u"Template env key \"my_key\" is invalid"_qs;
        QTest::newRow("key with line break")
            << env({ { u"KEY\n"_qs, u"v"_qs } }) << u"Template env key \"KEY\n\" is invalid"_qs;
        // Capital letters are allowed in keys, so only the length can be at fault here.
        QTest::newRow("key 129") << env({ { QString(129, u'A'), u"v"_qs } })
                                 << u"Template env key \""_qs + QString(129, u'A')
                + u"\" is invalid"_qs;
        QTest::newRow("value 1536") << env({ { u"A"_qs, QString(1536, u'v') } }) << QString();
        QTest::newRow("value 1537") << env({ { u"A"_qs, QString(1537, u'v') } })
                                    << u"Template env value for \"A\" is too long"_qs;
        // Tab, line feed, vertical tab, form feed and carriage return, 0x09 to 0x0d, are allowed
        // in values; the next two rows show 0x07 and 0x7f refused.
        QTest::newRow("tab and line breaks")
            << env({ { u"A"_qs, u"a\tb\nc\rd\x0b\x0c"_qs } }) << QString();
        QTest::newRow("bell") << env({ { u"A"_qs, u"a\x07"_qs } })
                              << u"Template env value for \"A\" contains invalid characters"_qs;
        QTest::newRow("delete") << env({ { u"A"_qs, u"a\x7f"_qs } })
                                << u"Template env value for \"A\" contains invalid characters"_qs;
        // Eight entries of 1 + 1535 units.
        TextPairs big;
        // Makes keys A to H. The sum 8 * 1536 = 12288 is the largest accepted total, and it counts
        // keys and values together.
        for (int i = 0; i < 8; ++i)
            big.append({ QString(1, QChar(u'A' + i)), QString(1535, u'v') });
        QTest::newRow("total 12288") << env(big) << QString();
        TextPairs over = big;
        // The last value grows to 1536, still within its own limit, so only the total of 12289 can
        // be at fault.
        over.last().second += u"v"_qs;
        QTest::newRow("total 12289")
            << env(over) << u"Template environment variables are too long"_qs;
        TextPairs overThenBad = over;
        // The ninth key is lower case while the total is already too high. Expecting the key
        // message means the total may be judged only after the last entry has been looked at.
        overThenBad.append({ u"bad"_qs, QString() });
        QTest::newRow("entry checks before the total")
            << env(overThenBad) << u"Template env key \"bad\" is invalid"_qs;

        const auto command = [](const QString& text) {
            DeployTemplate t = withImage(u"app"_qs);
            t.command = text;
            return t;
        };
        QTest::newRow("command 16384") << command(QString(16384, u'c')) << QString();
        // One unit past the longest accepted command, 16 * 1024 = 16384.
        QTest::newRow("command 16385")
            << command(QString(16385, u'c')) << u"Template command is too long"_qs;
        QTest::newRow("command control")
            << command(u"run\x01"_qs) << u"Template command contains invalid characters"_qs;
    }

    void validate()
    {
        QFETCH(DeployTemplate, deployTemplate);
        QFETCH(QString, message);
        // validate() returns no value for a good template; value_or() turns that into the empty
        // text the valid rows expect, so one comparison covers both outcomes.
        QCOMPARE(deployTemplate.validate().value_or(QString()), message);
    }

    void builtInsPassExceptCustom()
    {
        const QList<DeployTemplate>& all = DeployTemplate::builtIns();
        QCOMPARE(all.size(), 8);
        QStringList ids;
        for (const DeployTemplate& t : all) {
            ids.append(t.id);
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments. Port 22 over tcp has to be the last entry of each built-in, custom
            // included.
            QCOMPARE(t.ports.last(), (std::pair { u"22"_qs, u"tcp"_qs }));
            // A custom entry must be refused by the image size check, while the others must pass;
            // the id is printed on failure to show which one broke.
            if (t.isCustom)
                QCOMPARE(t.validate(), std::optional(u"Template image is missing or too long"_qs));
            else
                QVERIFY2(!t.validate(), qPrintable(t.id));
        }
        // Order matters as well as content: secretsReplaceOnlyTheThreeKeys() picks its template
        // with at(5), which is stable-diffusion in this list.
        QCOMPARE(ids,
            QStringList({ u"ollama"_qs, u"comfyui"_qs, u"jupyter"_qs, u"vscode"_qs, u"pytorch"_qs,
                u"stable-diffusion"_qs, u"text-generation"_qs, u"custom"_qs }));
    }

    // The alphabet has 62 characters and 248 = 4 * 62, so dropping 248 to 255 leaves each
    // character exactly four byte values. Keeping them would favour the first eight characters.
    void passwordsRejectHighBytes()
    {
        ScriptedBytes script;
        // 248..255 are dropped; 0 -> A, 25 -> Z, 26 -> a, 61 -> 9, 62 -> A, 247 -> 247 % 62 = 61.
        for (quint8 b : { 248, 255, 0, 25, 26, 61, 62, 247 })
            script.bytes->push_back(b);
        // Six of the eight bytes above are used, so twelve more complete the 18 characters; a 1
        // gives B.
        for (int i = 0; i < 12; ++i)
            script.bytes->push_back(1);
        QCOMPARE(generateDeployPassword(script.source()), u"AZa9A9BBBBBBBBBBBB"_qs);
        // No overrun and an empty queue together mean that exactly 20 bytes were drawn: 18 used
        // and 2 rejected.
        QCOMPARE(*script.overrun, 0);
        QVERIFY(script.bytes->empty());
    }

    void secretsReplaceOnlyTheThreeKeys()
    {
        // Covers a typed password, which is replaced all the same, a lower-case key that must be
        // left alone, and an empty value that gets filled.
        const TextPairs env { { u"A"_qs, u"1"_qs }, { u"SSH_PASSWORD"_qs, u"typed"_qs },
            { u"ssh_password"_qs, u"kept"_qs }, { u"WEBUI_PASSWORD"_qs, QString() } };
        ScriptedBytes script;
        // Two passwords take 18 bytes each. Byte 2 gives C and byte 3 gives D, so a swapped order
        // or one password shared by both keys would show.
        for (int i = 0; i < 36; ++i)
            script.bytes->push_back(static_cast<quint8>(i < 18 ? 2 : 3));
        const auto [resolved, secrets] = DeployTemplate::resolveDeploySecrets(env, script.source());
        const QString first(18, u'C');
        const QString second(18, u'D');
        QCOMPARE(resolved,
            (TextPairs { { u"A"_qs, u"1"_qs }, { u"SSH_PASSWORD"_qs, first },
                { u"ssh_password"_qs, u"kept"_qs }, { u"WEBUI_PASSWORD"_qs, second } }));
        // The second result holds just the replaced pairs, in the order of the input.
        QCOMPARE(secrets,
            (TextPairs { { u"SSH_PASSWORD"_qs, first }, { u"WEBUI_PASSWORD"_qs, second } }));

        // The system source: alphanumeric, and different each time.
        const TextPairs sd = DeployTemplate::builtIns().at(5).env;
        const auto one = DeployTemplate::resolveDeploySecrets(sd).second;
        const auto two = DeployTemplate::resolveDeploySecrets(sd).second;
        QCOMPARE(one.size(), 1);
        QVERIFY(QRegularExpression(u"\\A[A-Za-z0-9]{18}\\z"_qs).match(one[0].second).hasMatch());
        // Random text has no fixed expected value, so two draws are compared. With 62^18 possible
        // passwords a chance match is negligible.
        QVERIFY(one[0].second != two[0].second);
    }

    void idempotencyKey()
    {
        ScriptedBytes script;
        // Sixteen bytes make 32 hex digits. The first, 0x0a, shows that a leading zero is kept and
        // letters are lower case; fifteen times 0xff gives the thirty f's.
        for (int i = 0; i < 16; ++i)
            script.bytes->push_back(static_cast<quint8>(i == 0 ? 0x0a : 0xff));
        QCOMPARE(newIdempotencyKey(script.source()), u"0a"_qs + QString(30, u'f'));
        QVERIFY(QRegularExpression(u"\\A[0-9a-f]{32}\\z"_qs).match(newIdempotencyKey()).hasMatch());
    }

    void fromUserTemplate()
    {
        const DeployTemplate named = DeployTemplate::fromUserTemplate(
            jsObject("{'name':'  My Box  ','template':{'image':'ubuntu:22.04','env':{'N':5,"
                     "'Z':null},'ports':{'22':'tcp'},'command':'run'}}"),
            u"0"_qs);
        // The name and the id use the trimmed text, while accountName keeps the blanks exactly as
        // received.
        QCOMPARE(named.name, u"My Box"_qs);
        QCOMPARE(named.id, u"user:My Box"_qs);
        QCOMPARE(named.accountName, std::optional(u"  My Box  "_qs));
        // The input has no description, and the image reference stands in for it.
        QCOMPARE(named.description, u"ubuntu:22.04"_qs);
        // Values that are not text are written out as text, null included, instead of being
        // dropped.
        QCOMPARE(named.env, (TextPairs { { u"N"_qs, u"5"_qs }, { u"Z"_qs, u"null"_qs } }));
        QCOMPARE(named.command, u"run"_qs);
        QCOMPARE(named.tags, QStringList { u"My template"_qs });
        QCOMPARE(named.color, 0xFFFF4500u);

        // Without a name the second argument goes into the id, so 3 gives user:untitled-3. In the
        // named case above it does not show up.
        const DeployTemplate nameless
            = DeployTemplate::fromUserTemplate(jsObject("{'template':{'image':'a'}}"), u"3"_qs);
        QCOMPARE(nameless.name, u"Untitled"_qs);
        QCOMPARE(nameless.id, u"user:untitled-3"_qs);
        QVERIFY(!nameless.accountName);

        // A part of the wrong JSON type has to raise TemplateTypeError; it must not fall back to a
        // default the way a missing name does.
        for (const char* wrong : { "{'template':[]}", "{'name':5}", "{'template':{'env':[]}}" })
            QVERIFY_THROWS_EXCEPTION(
                TemplateTypeError, DeployTemplate::fromUserTemplate(jsObject(wrong), u"0"_qs));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include below must
// stay, because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDeployTemplate)
#include "test_deploy_template.moc"
