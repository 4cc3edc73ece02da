/*
 * Generates a list of marketplace servers as JSON text, with a chosen share of rows damaged in
 * ways a client must reject. One seeded generator drives the whole run, so equal options give
 * equal output, and adding, removing or reordering a random draw changes what follows it. A row is
 * first built complete and plausible, then possibly broken in one field, then written by a writer
 * of its own that controls how numbers are spelled. The count of damaged rows is returned with the
 * text, and a small helper wraps the rows into a full service reply.
 */
#include "sample_data/marketplace_sample_data.h"

#include <QList>
#include <QRandomGenerator>

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numeric>
#include <string>

namespace bj = boost::json;

namespace sample_data {

namespace {

    struct GpuModel {
        const char* name;
        int vram;
        int watts;
        double usdPerDay; // typical host price for one card
        // Decides whether the full name gets the "GeForce" part; see fullGpuName().
        bool geforce;
    };

    constexpr std::array kGpus {
        GpuModel { "RTX 4090", 24, 450, 7.2, true },
        GpuModel { "RTX 3090", 24, 350, 4.3, true },
        GpuModel { "RTX 3080", 10, 320, 2.9, true },
        GpuModel { "RTX 4080 SUPER", 16, 320, 5.1, true },
        GpuModel { "RTX 4070 Ti", 12, 285, 3.4, true },
        GpuModel { "RTX 3060", 12, 170, 1.5, true },
        GpuModel { "RTX 5090", 32, 575, 10.8, true },
        GpuModel { "RTX A6000", 48, 300, 9.6, false },
        GpuModel { "RTX A4000", 16, 140, 2.4, false },
        GpuModel { "A100 80GB PCIe", 80, 300, 26.0, false },
        GpuModel { "H100 PCIe", 80, 350, 48.0, false },
        GpuModel { "L40S", 48, 350, 19.5, false },
        GpuModel { "Tesla V100-SXM2-32GB", 32, 300, 6.0, false },
    };

    struct CpuModel {
        const char* name;
        // Two counts as text, "32/64"; serverRow() sometimes sends just the first one as a number.
        const char* cpus;
    };

    constexpr std::array kCpus {
        CpuModel { "AMD EPYC 7543 32-Core Processor", "32/64" },
        CpuModel { "AMD EPYC 9354 32-Core Processor", "32/64" },
        CpuModel { "AMD Ryzen 9 7950X 16-Core Processor", "16/32" },
        CpuModel { "AMD Ryzen 9 5950X 16-Core Processor", "16/32" },
        CpuModel { "AMD Ryzen Threadripper PRO 5975WX 32-Cores", "32/64" },
        CpuModel { "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz", "32/64" },
        CpuModel { "Intel(R) Xeon(R) Silver 4314 CPU @ 2.40GHz", "16/32" },
        CpuModel { "Intel(R) Core(TM) i9-13900K", "24/32" },
        CpuModel { "Intel(R) Core(TM) i7-12700K", "12/20" },
    };

    // Repeated entries act as weights, since pick() draws evenly: the US comes up 3 times in 24,
    // DE 2 times in 24.
    constexpr std::array kCountries { "US", "US", "US", "DE", "DE", "FR", "NL", "GB", "CA", "PL",
        "SE", "FI", "RO", "UA", "JP", "KR", "SG", "AU", "BR", "CZ", "ES", "IT", "NO", "CH" };
    // serverRow() recognises a slow disk by a name ending in "HDD", so a new hard disk entry has
    // to keep that ending.
    constexpr std::array kDisks { "Samsung 990 PRO NVMe", "WD Black SN850X NVMe",
        "Kingston NV2 NVMe", "Crucial MX500 SSD", "Samsung 870 EVO SSD", "Seagate IronWolf HDD" };
    constexpr std::array kBoards { "ASRock ROMED8-2T", "Supermicro H12SSL-i", "ASUS WRX80E-SAGE SE",
        "Gigabyte MZ32-AR0", "ASUS PRIME Z790-P", "MSI PRO B650-P" };
    constexpr std::array kDrivers { "535.129.03", "545.29.06", "550.54.14", "560.35.03" };
    constexpr std::array kCuda { "12.2", "12.3", "12.4", "12.6", "11.8" };
    constexpr std::array kRentalHours { 0, 12, 24, 72, 168, 336, 720, 720, 1440, 2160, 4320 };
    // US dollars per coin, as for bitcoin below; a dollar price is divided by it.
    constexpr double kMexalUsd = 0.145;
    constexpr double kBtcUsd = 64250;

    // A text value written into the output as it is: numbers the writer could not produce
    // otherwise (720.0, 7.2e2, 1e400).
    constexpr std::string_view kRaw = "\x01raw:";
    // Wraps the text in a marked string, which write() copies out without the mark and without
    // quotes. Any other serializer would print it as an ordinary string, mark included.
    bj::value raw(std::string_view text)
    {
        return bj::string(std::string(kRaw) + std::string(text));
    }

    class Random {
    public:
        explicit Random(quint32 seed)
            : _generator(seed)
        {
        }
        // Gives 0 to bound - 1, so the bound must be positive.
        int below(int bound) { return static_cast<int>(_generator.bounded(bound)); }
        // generateDouble() is at least 0 and below 1, so a share of 0 never hits and a share of 1
        // always does.
        bool chance(double share) { return _generator.generateDouble() < share; }
        double between(double low, double high)
        {
            return low + (high - low) * _generator.generateDouble();
        }
        template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items)
        {
            return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
        }

    private:
        QRandomGenerator _generator;
    };

    // For example 7.2 / 0.145 = 49.655... becomes 49.66 with two decimals. Halves go away from
    // zero.
    double rounded(double value, int decimals)
    {
        const double scale = std::pow(10.0, decimals);
        return std::round(value * scale) / scale;
    }

    std::string fullGpuName(const GpuModel& gpu)
    {
        return std::string(gpu.geforce ? "NVIDIA GeForce " : "NVIDIA ") + gpu.name;
    }

    int gpuCountFor(Random& random)
    {
        // The limits add up, so each share is the gap to the limit before: 45% one card, 20% two,
        // 5% three, 14% four, 3% six and the remaining 13% eight.
        const int roll = random.below(100);
        if (roll < 45)
            return 1;
        if (roll < 65)
            return 2;
        if (roll < 70)
            return 3;
        if (roll < 84)
            return 4;
        if (roll < 87)
            return 6;
        return 8;
    }

    bj::object serverRow(Random& random, qint64 id)
    {
        const GpuModel& gpu = random.pick(kGpus);
        const int count = gpuCountFor(random);
        // The second draw happens only for rigs with several cards, so how many draws a row uses
        // depends on earlier results. The second model is drawn from the same table and may turn
        // out to be the same one.
        const bool mixed = count > 1 && random.chance(0.03);
        const GpuModel& second = mixed ? random.pick(kGpus) : gpu;
        const std::string shownName = random.chance(0.5) ? fullGpuName(gpu) : std::string(gpu.name);

        bj::array gpuArray;
        bj::array powerLimits;
        double usdPerDay = 0;
        for (int i = 0; i < count; ++i) {
            const GpuModel& card = (mixed && i >= count / 2) ? second : gpu;
            gpuArray.emplace_back(fullGpuName(card));
            // One card in ten is limited to 90% of its power. Both branches are doubles, so an
            // unlimited RTX 4090 is written as 450.0 and a limited one as 405.0.
            powerLimits.emplace_back(
                random.chance(0.1) ? rounded(card.watts * 0.9, 1) : card.watts);
            // Adds up the cards one by one, so a mixed rig is priced by what is in it.
            usdPerDay += card.usdPerDay;
        }
        std::string gpuName = shownName;
        if (mixed)
            gpuName = std::to_string(count - count / 2) + "x " + gpu.name + " "
                + std::to_string(count / 2) + "x " + second.name;
        else if (count > 1 && random.chance(0.7))
            gpuName = std::to_string(count) + "x " + shownName;

        const CpuModel& cpu = random.pick(kCpus);
        const int ramOptions[] = { 32, 64, 128, 256, 512, 1024 };
        const int diskSize
            = std::array { 500, 1000, 2000, 4000, 8000 }[static_cast<std::size_t>(random.below(5))];
        const char* diskName = random.pick(kDisks);
        const bool hdd = std::string_view(diskName).ends_with("HDD");

        bj::object net;
        net["up"] = rounded(random.between(80, 9500), 1);
        net["down"] = rounded(random.between(90, 9800), 1);
        net["cc"] = random.pick(kCountries);

        bj::object specs;
        specs["gpu"] = gpuName;
        specs["gpuram"] = gpu.vram;
        specs["cpu"] = cpu.name;
        // One row in five sends a plain number: atoi stops at the slash and turns "32/64" into 32.
        specs["cpus"] = random.chance(0.8) ? bj::value(cpu.cpus) : bj::value(std::atoi(cpu.cpus));
        // One row in five reports slightly less than the nominal memory, with a fraction: 64
        // becomes 62.7.
        specs["ram"] = random.chance(0.2)
            ? bj::value(rounded(ramOptions[random.below(6)] * 0.98, 1))
            : bj::value(ramOptions[random.below(6)]);
        specs["disk"] = std::string(diskName) + " " + std::to_string(diskSize) + "GB";
        // Hard disks get 180 to 259, the other disks 500 to 6999.
        specs["disk_speed"] = hdd ? 180 + random.below(80) : 500 + random.below(6500);
        specs["net"] = std::move(net);
        specs["pcie_rev"] = 3 + random.below(3);
        specs["pcie_width"] = random.chance(0.8) ? 16 : 8;
        specs["pl"] = std::move(powerLimits);
        specs["mb"] = random.pick(kBoards);
        specs["os"] = random.chance(0.7) ? "Ubuntu 22.04.4 LTS" : "Ubuntu 24.04.1 LTS";
        specs["driver"] = random.pick(kDrivers);
        specs["hostname"] = "rig-" + std::to_string(id % 9973);
        specs["kernel"] = random.chance(0.6) ? "6.5.0-35-generic" : "6.8.0-45-generic";
        specs["docker"] = random.chance(0.5) ? "26.1.3" : "27.3.1";
        specs["cpu_arch"] = "x86_64";
        specs["inet_ip"] = random.chance(0.8) ? "static" : "dynamic";

        // Which coins the host takes, and a price in each (sometimes also in one he does not take).
        const int coinsRoll = random.below(100);
        // The three ranges overlap so that a host accepts at least one coin: rolls 0 to 49 take
        // all three, 50 to 64 MEXAL alone, 65 to 84 MEXAL and USD, 85 to 99 USD and bitcoin.
        const bool mexal = coinsRoll < 85;
        const bool usd = coinsRoll < 50 || (coinsRoll >= 65 && coinsRoll < 100);
        const bool btc = coinsRoll < 50 || coinsRoll >= 85;
        const double hostUsd = usdPerDay * random.between(0.7, 1.4);
        bj::object onDemand;
        bj::object spot;
        const bool hasSpot = random.chance(0.6);
        // The 5% case gives a price in a coin that is missing from allowed_coins below, so a price
        // alone does not mean the coin is accepted.
        if (mexal || random.chance(0.05)) {
            onDemand["MEXAL-Blockchain"] = rounded(hostUsd / kMexalUsd, 2);
            if (hasSpot)
                spot["MEXAL-Blockchain"] = rounded(hostUsd * 0.5 / kMexalUsd, 2);
        }
        if (usd) {
            onDemand["USD-Blockchain"] = rounded(hostUsd, 2);
            if (hasSpot)
                spot["USD-Blockchain"] = rounded(hostUsd * 0.5, 2);
        }
        // Bitcoin prices are tiny and need eight decimals: 7.2 dollars is about 0.00011206, which
        // two decimals would turn into 0. There is no spot price in bitcoin.
        if (btc)
            onDemand["bitcoin"] = rounded(hostUsd / kBtcUsd, 8);
        bj::array allowed;
        if (mexal)
            allowed.emplace_back("MEXAL-Blockchain");
        if (btc)
            allowed.emplace_back("bitcoin");
        if (usd)
            allowed.emplace_back("USD-Blockchain");

        bj::object row;
        row["id"] = id;
        row["owner"] = 1000 + random.below(4000);
        row["rented"] = random.chance(0.35);
        row["specs"] = std::move(specs);
        // Without spot prices the "spot" key is still there, holding an empty object.
        row["price"]
            = bj::object { { "on_demand", std::move(onDemand) }, { "spot", std::move(spot) } };
        row["mrl"] = random.pick(kRentalHours);
        row["allowed_coins"] = std::move(allowed);
        // Seven rolls in ten give a rating and one gives null; the other two leave the key out, so
        // a reader meets all three forms.
        const int ratingRoll = random.below(10);
        if (ratingRoll < 7)
            row["rating"] = bj::object { { "avg", rounded(random.between(3.2, 5.0), 2) },
                { "cnt", 1 + random.below(240) } };
        else if (ratingRoll == 7)
            row["rating"] = nullptr;
        if (random.chance(0.85))
            row["reliability"] = rounded(random.between(0.62, 1.0), 4);
        // Six rolls in ten send the version as text, two as a number, and two leave it out.
        const int cudaRoll = random.below(10);
        if (cudaRoll < 6)
            row["cuda_version"] = random.pick(kCuda);
        else if (cudaRoll < 8)
            row["cuda_version"] = rounded(random.between(11.8, 12.6), 1);
        if (random.chance(0.9))
            row["gpu_array"] = std::move(gpuArray);
        if (random.chance(0.5))
            row["oc"] = random.chance(0.4);
        const int priceRoll = random.below(10);
        if (priceRoll < 3)
            row["autoprice"] = "usd";
        else if (priceRoll == 3)
            row["autoprice"] = "off";
        const int marketRoll = random.below(10);
        if (marketRoll < 7)
            row["market_type"] = "mainline";
        else if (marketRoll < 9)
            row["market_type"] = "efficient";
        return row;
    }

    // Breaks one field of a good row so that the client must reject it.
    void breakRow(bj::object& row, int kind, bool outOfRangeNumbers)
    {
        // The caller passes a running number, so the kinds repeat after 15 broken rows; 14 falls
        // to the default case.
        kind %= 15;
        // These two kinds write 1e400, which is beyond the range of a double. When the caller does
        // not want such numbers they turn into kind 1.
        if (!outOfRangeNumbers && (kind == 4 || kind == 14))
            kind = 1;
        switch (kind) {
        case 0:
            row.erase("id");
            break;
        case 1:
            // Equal in value to a whole number but spelled with a fraction, which is the point of
            // the case; a plain integer 720 would lose it.
            row["id"] = raw("720.0");
            break;
        case 2:
            row["id"] = "720";
            break;
        case 3:
            row["owner"] = raw("7.2e2");
            break;
        case 4:
            row["mrl"] = raw("1e400");
            break;
        case 5:
            row["rented"] = "yes";
            break;
        case 6:
            row["specs"] = bj::array { "gpu" };
            break;
        case 7:
            row["price"] = "free";
            break;
        case 8:
            row["allowed_coins"] = "MEXAL-Blockchain";
            break;
        case 9:
            row["rating"] = 4.5;
            break;
        case 10:
            row["rating"] = bj::object { { "avg", 4.5 }, { "cnt", raw("12.0") } };
            break;
        case 11:
            row["reliability"] = "high";
            break;
        case 12:
            row["gpu_array"] = bj::object { { "0", "RTX 4090" } };
            break;
        case 13:
            row["oc"] = "true";
            break;
        default:
            // Relies on "specs" still being an object, which holds because a row is broken in one
            // place only.
            row["specs"].as_object()["ram"] = raw("1e400");
            break;
        }
    }

    // Writes JSON the way the service does: shortest numbers (28.5, 4.12e-05), no blanks.
    void write(std::string& out, const bj::value& value)
    {
        switch (value.kind()) {
        case bj::kind::object: {
            out += '{';
            bool first = true;
            for (const auto& member : value.get_object()) {
                if (!first)
                    out += ',';
                first = false;
                // Keys go through the serializer as strings, which adds the quotes and escapes
                // special characters.
                out += bj::serialize(bj::string(member.key()));
                out += ':';
                write(out, member.value());
            }
            out += '}';
            break;
        }
        case bj::kind::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value.get_array()) {
                if (!first)
                    out += ',';
                first = false;
                write(out, item);
            }
            out += ']';
            break;
        }
        case bj::kind::string: {
            const std::string_view text(value.get_string().data(), value.get_string().size());
            // The marked texts from raw() are the one way to get a token that is neither quoted
            // nor reformatted.
            if (text.starts_with(kRaw))
                out += text.substr(kRaw.size());
            else
                out += bj::serialize(value);
            break;
        }
        case bj::kind::double_: {
            std::array<char, 32> buffer {};
            // Without a format or precision, to_chars gives the shortest text that reads back as
            // the same double. That takes at most 24 characters, so the buffer is large enough.
            const auto result
                = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value.get_double());
            const std::string_view text(
                buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
            out += text;
            // A whole double would come out as "450" and look like an integer, so it becomes
            // "450.0". A text such as "4.12e-05" is left as it is.
            if (text.find_first_of(".e") == std::string_view::npos)
                out += ".0";
            break;
        }
        default:
            out += bj::serialize(value);
            break;
        }
    }

} // namespace

MarketplaceSample marketplaceServerRows(const MarketplaceSampleOptions& options)
{
    Random random(options.seed);
    // A negative count is treated as 0 and gives an empty list, "[]".
    const int count = std::max(0, options.count);
    // The share is rounded to whole rows, 200 rows at 0.03 giving 6, and the clamp keeps shares
    // below 0 or above 1 within the list.
    const int malformed
        = std::clamp(static_cast<int>(std::lround(count * options.malformedShare)), 0, count);

    // Spread the broken rows over the list: the first `malformed` of a seeded shuffle.
    QList<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // The shuffle runs over the whole list whatever the number of broken rows, so it uses the same
    // draws for any share. The bound i + 1 lets an item stay where it is.
    for (int i = count - 1; i > 0; --i)
        std::swap(order[i], order[random.below(i + 1)]);
    QList<int> brokenKind(count, -1);
    // Stores the running number of the broken row at its shuffled position, while -1 marks a good
    // row. From 15 broken rows on, each kind has been used.
    for (int i = 0; i < malformed; ++i)
        brokenKind[order[i]] = i;

    std::string out;
    // A rough size per row that saves repeated growth; a longer text still fits, as the string
    // grows by itself.
    out.reserve(static_cast<std::size_t>(count) * 900 + 2);
    out += '[';
    qint64 id = 10000;
    for (int i = 0; i < count; ++i) {
        // Steps of 1 to 7 keep the ids rising and unique but with gaps; the first is between 10001
        // and 10007.
        id += 1 + random.below(7);
        bj::object row = serverRow(random, id);
        // breakRow() draws no random numbers, so the good rows stay the same when the share of
        // broken ones changes.
        if (brokenKind[i] >= 0)
            breakRow(row, brokenKind[i], options.outOfRangeNumbers);
        if (i > 0)
            out += ',';
        write(out, row);
    }
    out += ']';
    return MarketplaceSample { QByteArray(out.data(), static_cast<qsizetype>(out.size())),
        malformed };
}

QByteArray marketplaceServersReply(const QByteArray& rowsJson)
{
    // The rows are inserted as they are, so they must be a complete JSON array; parsing and
    // writing them again would lose the special number spellings.
    return QByteArrayLiteral("{\"status\":\"ok\",\"all_servers\":") + rowsJson + '}';
}

} // namespace sample_data
