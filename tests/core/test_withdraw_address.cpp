/*
 * Checks which withdrawal addresses are accepted for which coin key, and how EVM addresses get
 * their checksum in letter case. validates_data lists coin, address and verdict, and validates
 * passes each row to validateWithdrawAddress; the other slots call the Keccak hash and the
 * checksum writer directly. Many refused addresses differ from an accepted one in a single
 * property, so a failing row points at one rule. The EIP-55 samples are shared by the table and by
 * checksumForm.
 */
#include "core/validators/withdraw_address.h"

#include <QTest>

namespace {
// The letter case here is the checksum itself, so changing one letter breaks both the table and
// checksumForm. The first entry is also the base for the rows on case, prefix and digit count.
const QStringList eip55Addresses { u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_qs,
    u"0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359"_qs,
    u"0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB"_qs,
    u"0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"_qs };

// The address with the case of its first letter after "0x" flipped.
QString flipFirstLetter(QString address)
{
    // Starts behind "0x", because the x is a letter too and would be the one flipped.
    for (qsizetype i = 2; i < address.size(); ++i) {
        if (address[i].isLetter()) {
            // For the first sample the digit 5 is passed over and the next letter changes: 0x5aAe
            // becomes 0x5AAe. The rest keeps its mixed case, so the checksum rule still applies to
            // the result.
            address[i] = address[i].isUpper() ? address[i].toLower() : address[i].toUpper();
            break;
        }
    }
    return address;
}
} // namespace

class TestWithdrawAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validates_data()
    {
        QTest::addColumn<QString>("coin");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        const QString btc = u"bitcoin"_qs;
        // Bech32 (BIP-173) and Bech32m (BIP-350) over the same programs.
        QTest::newRow("v0 bech32")
            << btc << u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"_qs << true;
        // The same program as above; only the last six characters, the checksum, differ. Version 0
        // goes with Bech32 and version 1 with Bech32m, so the form has to be checked against the
        // version.
        QTest::newRow("v0 with bech32m checksum")
            << btc << u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kemeawh"_qs << false;
        QTest::newRow("v1 bech32m")
            << btc << u"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqzk5jj0"_qs << true;
        QTest::newRow("v1 with bech32 checksum")
            << btc << u"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vqh2y7hd"_qs << false;
        QTest::newRow("all upper")
            << btc << u"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4"_qs << true;
        // Bech32 allows either case throughout but no mixture, so lowering the text before this
        // check would wrongly accept the row.
        QTest::newRow("mixed case")
            << btc << u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7KV8F3T4"_qs << false;
        // With a fitting checksum it is left to the length to refuse this row and the next two: 42
        // characters for a 20-byte program, 62 for a 32-byte one.
        QTest::newRow("41 chars, checksum right")
            << btc << u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw72gc8rw"_qs << false;
        QTest::newRow("43 chars, checksum right")
            << btc << u"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kqkhhp9x"_qs << false;
        QTest::newRow("61 chars, checksum right")
            << btc << u"bc1p0xlxvlhemja6c4dqv22uapctqupfhlxm9h8z3k2e72q4k9hcz7vxsg440"_qs << false;
        QTest::newRow("test network")
            << btc << u"tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx"_qs << false;
        // Base58Check.
        QTest::newRow("p2pkh") << btc << u"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa"_qs << true;
        QTest::newRow("p2sh") << btc << u"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy"_qs << true;
        QTest::newRow("p2pkh, check broken")
            << btc << u"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb"_qs << false;
        // A legacy payload has 21 bytes, a version byte and a 20-byte hash, so this is one short.
        QTest::newRow("payload of 20 bytes")
            << btc << u"11GsChQR2U32pvwJcDNPoYHhGcnz5Rv"_qs << false;
        QTest::newRow("0 is not base58")
            << btc << u"1A1zP1eP5QGefi2DMPTfTL5SLmv7Div0Na"_qs << false;
        QTest::newRow("O is not base58")
            << btc << u"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivONa"_qs << false;
        QTest::newRow("I is not base58")
            << btc << u"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivINa"_qs << false;
        QTest::newRow("l is not base58")
            << btc << u"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivlNa"_qs << false;
        QTest::newRow("blanks around")
            << btc << u"  1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa\t\n"_qs << true;
        QTest::newRow("empty") << btc << u"   "_qs << false;
        // A valid address of another chain is still refused: the coin key picks the rule.
        QTest::newRow("evm for bitcoin") << btc << eip55Addresses[0] << false;
        // Tron.
        QTest::newRow("tron") << u"tron"_qs << u"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"_qs << true;
        QTest::newRow("usdt trc20")
            << u"USDT-TRC20"_qs << u"T9yED5xMV5ARV98BexN97aLZ1UUq7eKSxm"_qs << true;
        // The address still begins with T, so the first letter is not enough; the decoded first
        // byte has to be 0x41.
        QTest::newRow("tron, first byte 0x42")
            << u"TRX"_qs << u"TZJqCCFeCFdJJaGGgNhTbhcLdyjmqUrgFq"_qs << false;
        // Solana: 32 bytes exactly, leading "1"s count as zero bytes.
        QTest::newRow("solana") << u"solana"_qs
                                << u"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"_qs << true;
        // Solana addresses carry no checksum, so 32 zero bytes pass on their count alone.
        QTest::newRow("32 ones") << u"SOL"_qs << QString(32, u'1') << true;
        QTest::newRow("31 ones") << u"SOL"_qs << QString(31, u'1') << false;
        QTest::newRow("two leading zero bytes")
            << u"USDC-SOL"_qs << u"112QftUJC9yYkE7xr4ikuFmaHKhLCxkpK5RL1J2QqC2"_qs << true;
        // The number of characters does not settle it: this text has 42 and is refused, while the
        // 32 ones above are accepted.
        QTest::newRow("31 bytes") << u"USDT-SOL"_qs
                                  << u"8zUFfLHADcabAoM9YFZYEosLosi2GDmsDuzfcSEkxG"_qs << false;
        QTest::newRow("33 bytes") << u"SOL"_qs
                                  << u"3gg7zkoxVU7JxPZJKyGXwMsAZSsgimSpEP8aqGiFJNa7r"_qs << false;
        // A pasted page of text is refused at once, not decoded digit by digit.
        QTest::newRow("solana, 100,000 digits") << u"SOL"_qs << QString(100000, u'2') << false;
        // Base58 decoding works through the whole number again for each digit, so its cost grows
        // with the square of the length. The length has to be checked first.
        QTest::newRow("tron, 100,000 digits")
            << u"tron"_qs << u"T"_qs + QString(100000, u'2') << false;
        // EVM.
        const QString lower = eip55Addresses[0].toLower();
        QTest::newRow("all lower") << u"MEXAL-Blockchain"_qs << lower << true;
        // Upper-casing starts behind the prefix, as toUpper on the whole text would give 0X, which
        // the next row refuses. Digits in a single case carry no checksum and are accepted.
        QTest::newRow("all upper digits")
            << u"MEXAL-Blockchain"_qs << u"0x" + lower.mid(2).toUpper() << true;
        QTest::newRow("0X prefix") << u"MEXAL-Blockchain"_qs << u"0X" + lower.mid(2) << false;
        QTest::newRow("39 digits") << u"USD-Blockchain"_qs << lower.chopped(1) << false;
        // The last digit is replaced, not added, so the length is right and only the g can be the
        // reason for refusal.
        QTest::newRow("not hex") << u"USD-Blockchain"_qs << lower.chopped(1) + u'g' << false;
        QTest::newRow("bitcoin address for USD")
            << u"USD-Blockchain"_qs << u"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa"_qs << false;
        for (const QString& address : eip55Addresses) {
            QTest::addRow("eip55 %s", qPrintable(address))
                << u"USD-Blockchain"_qs << address << true;
            // One changed letter must be enough to fail the checksum.
            QTest::addRow("eip55 flipped %s", qPrintable(address))
                << u"MEXAL-Blockchain"_qs << flipFirstLetter(address) << false;
        }
        // Unlisted keys: a length rule; keys are case-sensitive.
        QTest::newRow("other, 20 chars") << u"litecoin"_qs << QString(20, u'x') << true;
        QTest::newRow("other, 19 chars") << u"litecoin"_qs << QString(19, u'x') << false;
        // Blanks are removed before counting: 23 characters come in, but 19 remain.
        QTest::newRow("other, 19 chars and blanks")
            << u"litecoin"_qs << u"  "_qs + QString(19, u'x') + u"  "_qs << false;
        QTest::newRow("Bitcoin takes the length rule")
            << u"Bitcoin"_qs << QString(20, u'x') << true;
        // 0 is not a base58 digit, so this text could not pass the rule for "solana". It is
        // accepted because the capital S makes the key an unlisted one.
        QTest::newRow("Solana takes the length rule") << u"Solana"_qs << QString(20, u'0') << true;
    }

    void validates()
    {
        QFETCH(QString, coin);
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(validateWithdrawAddress(coin, address), valid);
    }

    // Keccak-256 as Ethereum uses it pads with 0x01, while the later SHA3-256 standard pads with
    // 0x06 and gives other digests. The digest of the empty message tells the two apart, and
    // EIP-55 needs the first.
    void keccakUsesTheOriginalPadding()
    {
        QCOMPARE(withdraw_address_detail::keccak256(QByteArray()).toHex(),
            QByteArray("c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"));
        // A message of 135 bytes ends its only block in the single byte 0x81.
        QCOMPARE(withdraw_address_detail::keccak256(QByteArray(135, 'a')).size(), 32);
    }

    void checksumForm()
    {
        for (const QString& address : eip55Addresses) {
            QCOMPARE(toEip55Checksum(address.toLower()), address);
            // Writing the checksum again must change nothing.
            QCOMPARE(toEip55Checksum(address), address);
            // toUpper also turns the prefix into 0X, which would not be taken as an EVM address,
            // so it is put back. X is not a hex digit, so the replacement touches nothing else.
            // The blank in front has to be trimmed.
            QCOMPARE(
                toEip55Checksum(u" "_qs + address.toUpper().replace(u"0X"_qs, u"0x"_qs)), address);
        }
        // Not an EVM address: returned exactly, blanks kept.
        QCOMPARE(toEip55Checksum(u" 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa "_qs),
            u" 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa "_qs);
        // The digits are those of the first sample, but the 0X prefix makes it a text to be
        // returned unchanged.
        QCOMPARE(toEip55Checksum(u"0X5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"_qs),
            u"0X5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"_qs);
    }
};

QTEST_GUILESS_MAIN(TestWithdrawAddress)
#include "test_withdraw_address.moc"
