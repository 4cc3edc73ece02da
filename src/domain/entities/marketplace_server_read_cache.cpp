/*
 * Stores each distinct UTF-8 text of a read once and hands out shared entries for it, together
 * with coin lists, GPU model lists and rental texts. Lookups go through text(), which probes a
 * hash table and creates an entry on a miss. The entry then works out counts, sizes, types and
 * display forms on first request and keeps them in optionals. Entries and keys live in deques that
 * only grow at the end, so pointers to them hold for the life of the cache. Getters write to these
 * stores without locking, so a cache serves one thread at a time.
 */
#include "domain/entities/marketplace_server_read_cache.h"

#include "core/utils/display_text.h"
#include "platform/json.h"
#include "platform/service_text.h"

namespace bj = boost::json;

namespace {

// QChar::isDigit would also accept the digits of other scripts; the runs found here go to a
// decimal parser, so only 0 to 9 count.
bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Length of a leading "digits x" at `from`, or 0 when there is none.
qsizetype countPrefixLength(QStringView text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    // Only a lower-case "x" right after at least one digit counts. The result includes the "x", so
    // "4x" gives 2 and "x4" gives 0.
    if (i == from || i >= text.size() || text[i] != u'x')
        return 0;
    return i + 1 - from;
}

// "4x RTX 3090" gives 4; without the prefix (or with a count past 64 bits) 1.
qint64 countFromName(QStringView name)
{
    const qsizetype prefix = countPrefixLength(name, 0);
    // The size test covers a bare "4x" and guards the index after it. A blank must follow, so
    // "4xRTX" gives 1.
    if (prefix == 0 || prefix >= name.size() || !name[prefix].isSpace())
        return 1;
    return json::parseDecimalInteger(name.first(prefix - 1)).value_or(1);
}

int countPrefixesAnywhere(QStringView name)
{
    int count = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        if (!isAsciiDigit(name[i])) {
            ++i;
            continue;
        }
        const qsizetype prefix = countPrefixLength(name, i);
        // A prefix may start in the middle of a word. For "1x A 1x B" the first match at 0 moves
        // on to 3, the second is found at 5, and the count is 2.
        if (prefix > 0 && i + prefix < name.size() && name[i + prefix].isSpace()) {
            ++count;
            i += prefix + 1;
        } else {
            // Skips the whole run of digits: stepping by one would scan "3090" again from "090".
            while (i < name.size() && isAsciiDigit(name[i]))
                ++i;
        }
    }
    return count;
}

// The number in the last word of a disk description, read as GB whatever unit follows it.
double diskSizeFrom(QStringView disk)
{
    const QStringView trimmed = disk.trimmed();
    // Walks back from the end to the last blank. "NVMe 1000GB" gives 1000, but "NVMe 1000 GB"
    // gives 0, as its last word "GB" has no digits.
    qsizetype start = trimmed.size();
    while (start > 0 && !trimmed[start - 1].isSpace())
        --start;
    const QStringView lastWord = trimmed.mid(start);
    qsizetype runStart = 0;
    while (runStart < lastWord.size() && !isAsciiDigit(lastWord[runStart])
        && lastWord[runStart] != u'.')
        ++runStart;
    qsizetype runEnd = runStart;
    while (runEnd < lastWord.size() && (isAsciiDigit(lastWord[runEnd]) || lastWord[runEnd] == u'.'))
        ++runEnd;
    if (runEnd == runStart)
        return 0;
    // The run may hold several dots; whatever the parser can't read as a number becomes 0.
    return json::parseDecimalNumber(lastWord.mid(runStart, runEnd - runStart)).value_or(0.0);
}

QString diskTypeOf(QStringView disk)
{
    // The order decides for texts that match twice: "NVMe SSD" is NVMe because that test comes
    // before "ssd".
    if (disk.contains(u"nvme", Qt::CaseInsensitive))
        return QStringLiteral("NVMe");
    if (disk.contains(u"ssd", Qt::CaseInsensitive))
        return QStringLiteral("SSD");
    if (disk.contains(u"hdd", Qt::CaseInsensitive))
        return QStringLiteral("HDD");
    return QStringLiteral("Other");
}

// "16/32" gives 16, "32" gives 32; anything unreadable 0.
qint64 coresFrom(QStringView cpus)
{
    const qsizetype slash = cpus.indexOf(u'/');
    return json::parseDecimalInteger((slash < 0 ? cpus : cpus.first(slash)).trimmed()).value_or(0);
}

// Whole hours, days (from 24 h) or 30-day months (from 1440 h); nothing for 0 or less.
QString maxRentalText(qint64 hours)
{
    // Division drops the remainder: 47 hours read "1d", 1439 read "59d", 1440 read "2mo".
    if (hours <= 0)
        return QString();
    if (hours < 24)
        return QString::number(hours) + u'h';
    if (hours < 1440)
        return QString::number(hours / 24) + u'd';
    return QString::number(hours / 720) + u"mo";
}

// Up to eight accepted coins that are all known keys, as a number (1, 2, 3 per key, in order);
// 0 for any other list.
quint32 coinDigit(std::string_view key)
{
    if (key == "MEXAL-Blockchain")
        return 1;
    if (key == "bitcoin")
        return 2;
    if (key == "USD-Blockchain")
        return 3;
    // 0 is kept for unknown keys. As no known coin is 0, lists of different lengths can't end up
    // with the same number.
    return 0;
}

quint32 knownCoinSequence(const std::vector<std::string_view>& coins)
{
    if (coins.empty() || coins.size() > 8)
        return 0;
    quint32 sequence = 0;
    for (const std::string_view coin : coins) {
        const quint32 digit = coinDigit(coin);
        if (digit == 0)
            return 0;
        // Each coin takes two bits, so eight fill 16 of the 32. "bitcoin" then "USD-Blockchain"
        // gives 2 * 4 + 3 = 11; the reverse order gives 14.
        sequence = sequence * 4 + digit;
    }
    return sequence;
}

// Must number the keys exactly as the overload above does, since both coinList overloads share
// _coinLists under these numbers.
quint32 knownCoinSequence(const bj::array& coins)
{
    if (coins.empty() || coins.size() > 8)
        return 0;
    quint32 sequence = 0;
    for (const bj::value& coin : coins) {
        if (!coin.is_string())
            return 0;
        const bj::string& key = coin.get_string();
        quint32 digit = 0;
        if (key == "MEXAL-Blockchain")
            digit = 1;
        else if (key == "bitcoin")
            digit = 2;
        else if (key == "USD-Blockchain")
            digit = 3;
        else
            return 0;
        sequence = sequence * 4 + digit;
    }
    return sequence;
}

} // namespace

MarketplaceServer::ReadCache::Entry::Entry(QString text)
    : _text(std::move(text))
{
}

const QString& MarketplaceServer::ReadCache::Entry::lower()
{
    if (!_lower)
        _lower = _text.toLower();
    return *_lower;
}

const QString& MarketplaceServer::ReadCache::Entry::shown()
{
    if (!_shown) {
        QString shown = display_text::shown(_text);
        // A clean text shares the original's storage.
        _shown = shown == _text ? _text : std::move(shown);
    }
    return *_shown;
}

// Works on shown(), so the first call fills that part as well.
const QString& MarketplaceServer::ReadCache::Entry::gpuNameDisplay()
{
    if (!_gpuNameDisplay)
        _gpuNameDisplay = MarketplaceServer::stripGpuVendorWords(shown());
    return *_gpuNameDisplay;
}

qint64 MarketplaceServer::ReadCache::Entry::gpuCountFromName()
{
    if (!_gpuCountFromName)
        _gpuCountFromName = countFromName(_text);
    return *_gpuCountFromName;
}

bool MarketplaceServer::ReadCache::Entry::hasTwoCountPrefixes()
{
    if (!_hasTwoCountPrefixes)
        _hasTwoCountPrefixes = countPrefixesAnywhere(_text) >= 2;
    return *_hasTwoCountPrefixes;
}

// Unlike gpuCountFromName, this needs no blank after the "x": "4xRTX" gives "RTX". The view points
// into the entry's own text and must not outlive the entry.
QStringView MarketplaceServer::ReadCache::Entry::withoutCountPrefix() const
{
    const QStringView text(_text);
    const qsizetype prefix = countPrefixLength(text, 0);
    if (prefix == 0)
        return text;
    qsizetype i = prefix;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return text.mid(i);
}

double MarketplaceServer::ReadCache::Entry::diskSizeGb()
{
    if (!_diskSizeGb)
        _diskSizeGb = diskSizeFrom(_text);
    return *_diskSizeGb;
}

const QString& MarketplaceServer::ReadCache::Entry::diskType()
{
    if (!_diskType)
        _diskType = diskTypeOf(_text);
    return *_diskType;
}

int MarketplaceServer::ReadCache::Entry::leadingGpuCount()
{
    if (!_leadingGpuCount)
        _leadingGpuCount = parseGpuCount(_text);
    return *_leadingGpuCount;
}

qint64 MarketplaceServer::ReadCache::Entry::cpuCores()
{
    if (!_cpuCores)
        _cpuCores = coresFrom(_text);
    return *_cpuCores;
}

// The size must be a power of two, because text() and grow() use size - 1 as a bit mask.
MarketplaceServer::ReadCache::ReadCache()
    : _slots(32)
{
}

MarketplaceServer::ReadCache::Entry& MarketplaceServer::ReadCache::text(bj::string_view utf8)
{
    const std::string_view key(utf8.data(), utf8.size());
    const std::size_t hash = qHash(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())));
    const std::size_t mask = _slots.size() - 1;
    std::size_t i = hash & mask;
    // Linear probing. The table is never more than half full here, so an empty slot ends the loop.
    for (; _slots[i].entry; i = (i + 1) & mask) {
        if (_slots[i].hash == hash && _slots[i].key == key)
            return *_slots[i].entry;
    }
    // Cut as every service text is: a table cell or a filter list may show it.
    Entry& entry = _entries.emplace_back(json::isCut(utf8)
            ? json::cappedText(QByteArrayView(utf8.data(), qsizetype(utf8.size())))
            : json::toQString(utf8));
    // The key is the uncut input, so long texts that differ only past the cut keep separate
    // entries. The slot views the copy in _keys, as the caller's bytes may be gone by the next
    // lookup.
    _slots[i] = { hash, &entry, _keys.emplace_back(key) };
    // With 32 slots the 17th distinct text doubles the table (34 > 32). Only slots move, so
    // `entry` stays valid.
    if (++_used * 2 > _slots.size())
        grow();
    return entry;
}

void MarketplaceServer::ReadCache::grow()
{
    std::vector<Slot> old = std::exchange(_slots, std::vector<Slot>(_slots.size() * 2));
    const std::size_t mask = _slots.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.entry)
            continue;
        // Positions depend on the mask, so each slot is placed anew from its stored hash. Keys are
        // already distinct and need no comparison.
        std::size_t i = slot.hash & mask;
        while (_slots[i].entry)
            i = (i + 1) & mask;
        _slots[i] = slot;
    }
}

// A value that isn't a string shares the entry of a string with the same text form, so callers
// that care about the JSON type must keep it themselves.
MarketplaceServer::ReadCache::Entry& MarketplaceServer::ReadCache::entryOf(const bj::value& value)
{
    if (value.is_string())
        return text(value.get_string());
    const QByteArray utf8 = json::textForm(value).toUtf8();
    return text(bj::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString MarketplaceServer::ReadCache::textFormOf(const bj::value& value)
{
    return value.is_string() ? text(value.get_string()).text() : json::textForm(value);
}

QStringList MarketplaceServer::ReadCache::coinList(const bj::array& coins)
{
    // 0 means the list has no cache key; such a list is built anew on each call.
    const quint32 sequence = knownCoinSequence(coins);
    if (sequence != 0) {
        auto found = _coinLists.constFind(sequence);
        if (found != _coinLists.constEnd())
            return *found;
    }
    QStringList list;
    list.reserve(static_cast<qsizetype>(coins.size()));
    for (const bj::value& coin : coins)
        list.append(textFormOf(coin));
    if (sequence != 0)
        _coinLists.insert(sequence, list);
    return list;
}

QStringList MarketplaceServer::ReadCache::coinList(const std::vector<std::string_view>& coins)
{
    const quint32 sequence = knownCoinSequence(coins);
    if (sequence != 0) {
        auto found = _coinLists.constFind(sequence);
        if (found != _coinLists.constEnd())
            return *found;
    }
    QStringList list;
    list.reserve(static_cast<qsizetype>(coins.size()));
    for (const std::string_view coin : coins)
        list.append(text(bj::string_view(coin.data(), coin.size())).text());
    if (sequence != 0)
        _coinLists.insert(sequence, list);
    return list;
}

const QStringList& MarketplaceServer::ReadCache::modelList(Entry& gpu, std::size_t count)
{
    // The entry's address can stand for its text, because each distinct text has one entry that
    // never moves.
    const std::pair<const void*, std::size_t> key(&gpu, count);
    auto found = _modelLists.constFind(key);
    if (found == _modelLists.constEnd()) {
        QStringList list;
        const QString& model = gpu.gpuNameDisplay();
        // A name that is empty or "N/A" gives an empty list whatever the count, and that result is
        // cached too.
        if (!model.isEmpty() && model != u"N/A")
            list = QStringList(static_cast<qsizetype>(count), model);
        found = _modelLists.insert(key, list);
    }
    // The reference points into a QHash, where a later insertion may move values: copy the list
    // before asking for another. The same holds for rentalText.
    return *found;
}

const QString& MarketplaceServer::ReadCache::rentalText(qint64 hours)
{
    auto found = _rentalTexts.constFind(hours);
    if (found == _rentalTexts.constEnd())
        found = _rentalTexts.insert(hours, maxRentalText(hours));
    return *found;
}
