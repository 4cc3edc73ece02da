/*
 * Keeps a few sample machines in memory and answers the calls that list, inspect and change them.
 * Session-bound requests pass through `add`, which checks the token and supplies an empty object
 * for a missing body. Changes to one machine go on through `change`, which finds it and lets the
 * refusing machine answer before the change's own code runs. A machine is a pair of JSON objects,
 * so a setting shown in both has to be written to both. Removal only marks a machine, and the
 * calls on a single machine then treat it as unknown.
 */
#include "dev_service.h"

#include <QDateTime>

#include <algorithm>
#include <memory>

namespace {

namespace bj = boost::json;

// One of the demo account's machines: its server-list row and its detail kept apart, since the
// two replies use some keys differently ("autoprice").
struct Machine {
    // Sent as it stands in the machine list. findMachine() looks up "id" and "name" here, so a row
    // has to keep both.
    bj::object row;
    // Sent as "info" by the call for a single machine.
    bj::object detail;
    // Each entry has to be an object, since the handlers use as_object(), which throws on anything
    // else.
    bj::array profiles;
    // Null until a client edits the stock settings, and sent as null until then.
    bj::value stockOverride = nullptr;
    // List reads left until an added machine reports its init token; 0 when it has one.
    int readsUntilToken = 0;
    // Held back from the row until the countdown above reaches 0.
    QString pendingToken;
};

struct HostingState {
    // findMachine() returns pointers into this vector, and adding a machine can move its elements,
    // so such a pointer is good only within one request.
    std::vector<Machine> machines;
    // Whole MEXAL the demo account may still lock (its wallet holds 1520.5).
    qint64 lockable = 1520;
    // Clear of the seeded ids 31507 to 31511, so the first added machine becomes 31600.
    qint64 nextServerId = 31600;
    // Above every seeded profile, so that a new one never shares an id.
    qint64 nextProfileId = 1;
};

// The refusing machine is recognised by this name alone. It stays unique because that machine
// can't be removed and adding a second one of the same name is refused.
const char* const refusingName = "rig-refuses";

// Four GPUs of two models, as the service sends them: JSON text.
QString gpuRanges()
{
    bj::array ranges;
    for (int i = 0; i < 4; ++i) {
        // GPUs 0 and 1 are the larger model, 2 and 3 the smaller. The same split is in the first
        // machine's "gpu_array" and in the loop that fills its profiles. Index ties the three
        // together, so change them as one.
        const bool big = i < 2;
        ranges.push_back(bj::object { { "name", big ? "RTX 4090" : "RTX 3090" },
            { "core", bj::array { -200, big ? 300 : 250 } },
            { "mem", bj::array { -1000, big ? 2000 : 1500 } },
            { "power_limits", bj::array { big ? 150 : 100, big ? 450 : 350 } },
            { "default_power_limit", big ? 450 : 350 } });
    }
    return QString::fromUtf8(json::serialize(ranges));
}

bj::object gpuSetting(int core, int mem, int pl)
{
    return bj::object { { "core", core }, { "mem", mem }, { "pl", pl } };
}

qint64 daysFromNowMs(double days)
{
    // A day has 86,400,000 ms, so 3 gives a time 259,200,000 ms ahead and a negative number gives
    // one in the past.
    return QDateTime::currentMSecsSinceEpoch() + qint64(days * 86400000.0);
}

bj::string isoDaysFromNow(double days)
{
    // The time is turned to UTC first, so the text ends in "Z", and this format drops the
    // milliseconds.
    return json::fromQString(
        QDateTime::fromMSecsSinceEpoch(daysFromNowMs(days)).toUTC().toString(Qt::ISODate));
}

bj::array textArray(std::initializer_list<const char*> texts)
{
    bj::array list;
    for (const char* text : texts)
        list.push_back(bj::string(text));
    return list;
}

Machine initialisedMachine()
{
    // The machine with the fullest data. "autoprice" shows why row and detail are apart: an object
    // by currency in the first, the text "pow" in the second.
    Machine m;
    m.row = bj::object { { "id", 31507 }, { "name", "rig-alpha" },
        { "public_name", "Alpha 2x4090" },
        { "gpu_array", textArray({ "RTX 4090", "RTX 4090", "RTX 3090", "RTX 3090" }) },
        { "online", true }, { "rented", true }, { "connected", true }, { "visibility", "public" },
        { "allowed_currencies", textArray({ "MEXAL-Blockchain", "bitcoin", "USD-Blockchain" }) },
        { "pricing",
            bj::object { { "MEXAL-Blockchain", 120.0 }, { "bitcoin", 0.00028 },
                { "USD-Blockchain", 18.5 } } },
        { "min_spot_pricing",
            bj::object {
                { "MEXAL-Blockchain", 80.0 }, { "bitcoin", 0.0002 }, { "USD-Blockchain", 12.0 } } },
        { "autoprice", bj::object { { "MEXAL-Blockchain", "usd" }, { "bitcoin", false } } },
        { "usd_pricing",
            bj::object {
                { "MEXAL-Blockchain", bj::object { { "on_demand", 5.2 }, { "spot", 3.4 } } },
                { "bitcoin", bj::object { { "on_demand", 0 }, { "spot", 0 } } } } },
        { "allow_oc", true }, { "oc_gpus", json::fromQString(gpuRanges()) }, { "xorg_valid", true },
        { "oc", 401 }, { "is_partner_enabled", true }, { "is_vpn_enabled", false },
        { "initialized", true }, { "monitoring", 1 } };
    m.row["specs"] = bj::object { { "gpu", "RTX 4090" }, { "cpu", "EPYC 7443P" }, { "ram", 256 } };
    // The first lock tier is full (5000 of 5000), the second holds 2500 of 10000 and the third is
    // empty. The waiting candidates mix forms on purpose of coverage: 750 as a number with an ISO
    // date, 250 as text with a date in milliseconds.
    m.detail = bj::object { { "mrl", 720 },
        { "background_job",
            bj::object {
                { "image", "mexal/miner:latest" }, { "command", "./mine.sh --pool eu" } } },
        { "oc", 401 }, { "allow_oc", true }, { "oc_gpus", json::fromQString(gpuRanges()) },
        { "xorg_valid", true }, { "stock_oc", "" },
        { "driver",
            bj::object { { "version", "550.54.14" }, { "status", "update_available" },
                { "latest", "555.42.02" } } },
        { "lock_balance_first", 5000 }, { "lock_balance_second", 2500 },
        { "lock_balance_third", 0 }, { "mfp_section_first", 5000 }, { "mfp_section_second", 10000 },
        { "mfp_section_third", 20000 }, { "mfp_extra_fee_reduction", 12.5 },
        { "unlocked_balance", 1200 }, { "last_unlock_date", isoDaysFromNow(-20) },
        { "lock_balance_initial_update", daysFromNowMs(-95) }, { "max_fair_price_usd", 0.42 },
        { "mfp", 9.8 }, { "mfp_usd", 0.41 },
        { "candidates_list",
            bj::array { bj::object { { "amount", 750 }, { "candidate_date", isoDaysFromNow(3) } },
                bj::object { { "amount", "250" }, { "candidate_date", daysFromNowMs(10) } } } },
        { "is_vpn_enabled", false }, { "is_partner_enabled", true }, { "autoprice", "pow" },
        { "multipliers", bj::object { { "spot", 0.9 }, { "on_demand", 1.15 } } },
        { "reliability", 99.2 }, { "kernel", "6.1.0-18-amd64" }, { "onboard_type", 1 },
        { "server_rating", bj::object { { "avg", 4.7 }, { "cnt", 38 } } }, { "initialized", true },
        { "monitoring", 1 } };
    // A profile is flat: coin prices, its "id" and one entry for each GPU index sit side by side.
    // Bitcoin is keyed "btc" here, not "bitcoin" as in the row's pricing.
    bj::object fast { { "MEXAL-Blockchain", 15.0 }, { "btc", 0.00003 }, { "USD-Blockchain", 2.0 },
        { "id", 401 } };
    bj::object cool { { "MEXAL-Blockchain", 5.0 }, { "btc", 0.00001 }, { "USD-Blockchain", 0.75 },
        { "id", 402 } };
    for (int gpu = 0; gpu < 4; ++gpu) {
        const bool big = gpu < 2;
        // The values stay inside gpuRanges(): for the larger model core 150 of at most 300, memory
        // 1500 of 2000 and power 430 of 450.
        bj::object boosted = gpuSetting(big ? 150 : 100, big ? 1500 : 1000, big ? 430 : 330);
        // Only the first GPU has a core lock, so a client meets settings with and without that
        // key.
        if (gpu == 0)
            boosted["core_lock"] = 2610;
        fast[std::to_string(gpu)] = std::move(boosted);
        cool[std::to_string(gpu)] = gpuSetting(-100, 0, big ? 300 : 250);
    }
    m.profiles = bj::array { std::move(fast), std::move(cool) };
    return m;
}

Machine hiddenMachine()
{
    Machine m;
    // This row has no "oc_gpus" and the detail below no lock tiers, which exercises the fallbacks
    // for missing keys in the overclock and balance calls.
    m.row = bj::object { { "id", 31508 }, { "name", "rig-beta" },
        { "gpu_array", textArray({ "RTX 3080", "RTX 3080" }) }, { "online", false },
        { "rented", false }, { "connected", false }, { "visibility", "hidden" },
        { "allowed_currencies", textArray({ "MEXAL-Blockchain" }) },
        { "pricing", bj::object { { "MEXAL-Blockchain", 45.0 } } },
        { "min_spot_pricing", bj::object { { "MEXAL-Blockchain", 30.0 } } }, { "allow_oc", false },
        { "initialized", true }, { "is_partner_enabled", false } };
    m.detail = bj::object { { "mrl", 168 },
        { "background_job", bj::object { { "image", "" }, { "command", "" } } },
        { "driver",
            bj::object { { "version", "535.161.07" }, { "status", "outdated" },
                { "latest", "555.42.02" } } },
        { "reliability", 87.5 }, { "kernel", "5.15.0-105-generic" },
        { "server_rating", bj::object { { "avg", 4.1 }, { "cnt", 6 } } },
        { "is_partner_enabled", false }, { "initialized", true } };
    return m;
}

Machine notSetUpMachine(qint64 id, const QString& name, const QString& token)
{
    Machine m;
    m.row = bj::object { { "id", id }, { "name", json::fromQString(name) },
        { "gpu_array", bj::array {} }, { "online", false }, { "connected", false },
        { "visibility", "hidden" }, { "initialized", false } };
    // Without a token the key is left out altogether, and the list call adds it later for a
    // machine that is waiting for one.
    if (!token.isEmpty())
        m.row["init_token"] = json::fromQString(token);
    m.detail = bj::object { { "initialized", false } };
    return m;
}

Machine removingMachine()
{
    Machine m = notSetUpMachine(31510, QStringLiteral("rig-retired"), QString());
    // This mark makes isListed() false, so the changes answer "no_server", yet the machine still
    // shows in the list.
    m.row["removing"] = true;
    m.row["initialized"] = true;
    return m;
}

Machine refusingMachine()
{
    Machine m = hiddenMachine();
    // The copy starts with the hidden machine's id and name. Both have to be replaced, or lookups
    // would stop at that earlier machine.
    m.row["id"] = 31511;
    m.row["name"] = refusingName;
    m.row["online"] = true;
    m.row["visibility"] = "public";
    m.detail["reliability"] = 93.0;
    return m;
}

// The machine a change names: "servers"[0], "name", "server_id" or "rigId".
Machine* findMachine(HostingState& state, const json::Object& body)
{
    // An id is sought in the first "servers" entry, then in "server_id", then in "rigId", and the
    // first one found is used. A machine being removed is found as well, so callers have to test
    // isListed() themselves.
    std::optional<qint64> id;
    std::optional<QString> name;
    // Only the first entry of the list is read, so a request that names several machines changes
    // one.
    if (const json::Array* servers = json::getArray(body, "servers");
        servers && !servers->empty() && servers->front().is_object()) {
        id = json::getInt(servers->front().get_object(), "id");
        name = json::getString(servers->front().get_object(), "name");
    }
    if (!id)
        id = json::getInt(body, "server_id");
    if (!id)
        id = json::getInt(body, "rigId");
    if (!name)
        name = json::getString(body, "name");
    for (Machine& machine : state.machines) {
        if (id && json::getInt(machine.row, "id") == id)
            return &machine;
        // The name counts only when no id was sent. An unknown id together with the name
        // "rig-alpha" finds nothing.
        if (!id && name && json::getString(machine.row, "name") == name)
            return &machine;
    }
    return nullptr;
}

bool isRefusing(const Machine& machine)
{
    return json::getString(machine.row, "name") == QLatin1String(refusingName);
}

bool isListed(const Machine& machine)
{
    const auto removing = json::getBool(machine.row, "removing");
    // A row without the "removing" key counts as listed.
    return !(removing && *removing);
}

DevReply ok(bj::object extra = {})
{
    // The status goes in first, so an extra entry of that name would replace it.
    bj::object reply { { "status", "ok" } };
    for (auto& entry : extra)
        reply[entry.key()] = std::move(entry.value());
    return DevReply::json(reply);
}

qint64 intOr(const json::Object& object, bj::string_view key, qint64 fallback = 0)
{
    const json::Value* value = object.if_contains(key);
    // A missing key or a value that can't be read as a number gives the fallback, so callers can
    // add up tiers a machine doesn't have.
    const auto read = value ? json::truncatedNumber(*value) : std::nullopt;
    return read.value_or(fallback);
}

// Fills the tiers in order up to their capacities; what is left goes into the last one.
void lock(Machine& machine, qint64 amount)
{
    bj::object& d = machine.detail;
    const std::pair<const char*, const char*> tiers[] = {
        { "lock_balance_first", "mfp_section_first" },
        { "lock_balance_second", "mfp_section_second" },
        { "lock_balance_third", "mfp_section_third" },
    };
    // On the first machine, locking 1000 finds no room in the full first tier and raises the
    // second from 2500 to 3500. On a machine without tiers both capacities read as 0, so the whole
    // amount lands in the third.
    for (std::size_t i = 0; i < 3 && amount > 0; ++i) {
        const qint64 held = intOr(d, tiers[i].first);
        const qint64 capacity = intOr(d, tiers[i].second, 0);
        // The last tier ignores its capacity so that no part of the amount is lost. For the
        // others, the floor of 0 keeps an overfull tier from yielding negative room, which would
        // take coins out of it.
        const qint64 room = i == 2 ? amount : std::max<qint64>(capacity - held, 0);
        const qint64 taken = std::min(room, amount);
        d[tiers[i].first] = held + taken;
        amount -= taken;
    }
    // Only the first lock sets the start time, and later ones leave it alone.
    if (!d.contains("lock_balance_initial_update"))
        d["lock_balance_initial_update"] = QDateTime::currentMSecsSinceEpoch();
}

void unlockAll(Machine& machine)
{
    bj::object& d = machine.detail;
    // Summed before the tiers are cleared below. The first machine's seeded tiers give 5000 + 2500
    // + 0 = 7500, which becomes one more candidate due in seven days.
    const qint64 total = intOr(d, "lock_balance_first") + intOr(d, "lock_balance_second")
        + intOr(d, "lock_balance_third");
    for (const char* key : { "lock_balance_first", "lock_balance_second", "lock_balance_third" })
        d[key] = 0;
    // With nothing locked, no candidate of 0 is added.
    if (total <= 0)
        return;
    bj::array candidates;
    // Amounts already waiting are kept, and a machine without a list starts with an empty one.
    if (const json::Array* pending = json::getArray(d, "candidates_list"))
        candidates = *pending;
    candidates.push_back(
        bj::object { { "amount", total }, { "candidate_date", isoDaysFromNow(7) } });
    d["candidates_list"] = std::move(candidates);
}

// The whole coins released back to the account.
qint64 unlockRemainder(Machine& machine)
{
    bj::object& d = machine.detail;
    // Fractions are added up and cut off once at the end, so two amounts of 0.6 release 1 coin,
    // not 0. Every candidate counts, whatever its date.
    double released = 0;
    if (const json::Array* pending = json::getArray(d, "candidates_list")) {
        for (const json::Value& entry : *pending) {
            if (const json::Object* candidate = entry.if_object()) {
                const json::Value* amount = candidate->if_contains("amount");
                if (amount && amount->is_number())
                    released += *json::number(*amount);
                else if (amount && amount->is_string())
                    released += json::parseDecimalNumber(json::textForm(*amount)).value_or(0);
            }
        }
    }
    d["candidates_list"] = bj::array {};
    // The first machine's seeded candidates give 750 + 250 = 1000, so its unlocked balance goes
    // from 1200 to 2200. The same amount is returned for the account's own count.
    d["unlocked_balance"] = intOr(d, "unlocked_balance") + qint64(released);
    d["last_unlock_date"] = isoDaysFromNow(0);
    return qint64(released);
}

void setPricing(Machine& machine, const json::Object& rs)
{
    // All three are built from nothing and replace the old ones, so a coin that isn't enabled in
    // this request loses its prices and its place among the allowed currencies.
    bj::object pricing;
    bj::object spot;
    bj::array coins;
    const std::pair<const char*, std::string> coinKeys[]
        = { { "MEXAL-Blockchain", "MEXAL-Blockchain" }, { "bitcoin", "bitcoin" },
              { "USD-Blockchain", "USD-Blockchain" } };
    for (const auto& [coin, prefix] : coinKeys) {
        const auto enabled = json::getBool(rs, "enabled-" + prefix);
        if (!enabled || !*enabled)
            continue;
        coins.push_back(bj::string(coin));
        // An enabled coin without a price gets 0. With only "enabled-bitcoin" true and
        // "bitcoin_on_demand" 0.0003, pricing holds bitcoin at 0.0003 and the spot price is 0.
        pricing[coin] = json::getNumber(rs, prefix + "_on_demand").value_or(0);
        spot[coin] = json::getNumber(rs, prefix + "_spot").value_or(0);
    }
    machine.row["pricing"] = std::move(pricing);
    machine.row["min_spot_pricing"] = std::move(spot);
    machine.row["allowed_currencies"] = std::move(coins);
}

// Applies one change; a code refuses it.
using Change
    = std::function<std::optional<const char*>(HostingState&, Machine*, const json::Object&)>;

} // namespace

QString hostingRefusingServer() { return QString::fromLatin1(refusingName); }

void addHostingRoutes(DevService& service)
{
    // The route handlers each hold a share of this state, so it outlives this function and a
    // change made by one call is seen by the others.
    auto state = std::make_shared<HostingState>();
    state->machines.push_back(initialisedMachine());
    state->machines.push_back(hiddenMachine());
    state->machines.push_back(notSetUpMachine(
        31509, QStringLiteral("rig-gamma"), QStringLiteral("init-7f3a9c1e52b84d06")));
    // back() is the machine just added, so this line has to stay directly after its push_back.
    state->machines.back().row["specs"] = bj::object { { "gpu", "RTX A4000" }, { "ram", 64 } };
    state->machines.push_back(removingMachine());
    state->machines.push_back(refusingMachine());
    for (const Machine& machine : state->machines) {
        for (const bj::value& profile : machine.profiles) {
            const json::Object* fields = profile.if_object();
            const std::optional<qint64> id = fields ? json::getInt(*fields, "id") : std::nullopt;
            // The seeded profiles have ids 401 and 402, so the first new one gets 403.
            if (id && *id >= state->nextProfileId)
                state->nextProfileId = *id + 1;
        }
    }

    const DevService* s = &service;
    // This helper refers to `service` and is used only while the routes are being added. The
    // handler it registers copies what it needs and keeps no reference to these locals.
    const auto add = [&service, s, state](const char* method, const char* path,
                         std::function<DevReply(HostingState&, const json::Object&)> handler) {
        service.route(method, QString::fromLatin1(path),
            [s, state, handler = std::move(handler)](const DevRequest& request) {
                if (auto refused = s->requireSession(request))
                    return *refused;
                const json::Object* body = request.jsonObject();
                // A missing body or one that isn't an object becomes an empty object, so handlers
                // just find their fields absent.
                return handler(*state, body ? *body : json::Object {});
            });
    };
    // A change to one machine: the refusing machine answers with `refusal`; an unknown machine
    // with "no_server".
    const auto change = [&add](const char* path, const char* refusal, Change apply) {
        add("POST", path,
            [refusal, apply = std::move(apply)](HostingState& st, const json::Object& body) {
                Machine* machine = findMachine(st, body);
                // The refusal comes before the change runs, so this machine never changes,
                // whatever else the request holds. An unknown machine goes on as a null pointer,
                // which the change has to test.
                if (machine && isRefusing(*machine))
                    return DevReply::error(refusal);
                if (const auto code = apply(st, machine, body))
                    return DevReply::error(*code);
                return ok();
            });
    };
    // Wraps a change that has no refusal of its own. The wrapped function can count on a listed
    // machine, and the request succeeds even if the function finds nothing to do.
    const auto onMachine = [](std::function<void(Machine&, const json::Object&)> apply) -> Change {
        return [apply = std::move(apply)](HostingState&, Machine* machine,
                   const json::Object& body) -> std::optional<const char*> {
            if (!machine || !isListed(*machine))
                return "no_server";
            apply(*machine, body);
            return std::nullopt;
        };
    };

    add("POST", "/webapi/myservers", [](HostingState& st, const json::Object&) {
        bj::array rows;
        for (Machine& machine : st.machines) {
            // The counter drops only while it is above 0. From 3 it goes to 2, 1 and then 0 on the
            // third read, and the token is set before the row is copied, so that same reply
            // already shows it.
            if (machine.readsUntilToken > 0 && --machine.readsUntilToken == 0)
                machine.row["init_token"] = json::fromQString(machine.pendingToken);
            rows.push_back(machine.row);
        }
        return ok(bj::object { { "servers", std::move(rows) } });
    });
    // Public: the HiveOS onboarding page asks without a token.
    service.route("GET", QStringLiteral("/webapi/marketplace_config"), [](const DevRequest&) {
        // The "mrl" limits repeat the range that the rs_mrl change checks below, so keep the two
        // in step.
        return ok(bj::object {
            { "pricing_limits",
                bj::object {
                    { "MEXAL-Blockchain", bj::object { { "min", 0.5 }, { "max", 50000 } } },
                    { "bitcoin", bj::object { { "min", 0.000005 }, { "max", 0.004 } } },
                    { "USD-Blockchain", bj::object { { "min", 0.5 }, { "max", 150 } } } } },
            { "mrl", bj::object { { "min", 12 }, { "max", 2160 } } } });
    });
    add("POST", "/webapi/get_my_server", [](HostingState& st, const json::Object& body) {
        Machine* machine = findMachine(st, body);
        if (!machine || !isListed(*machine))
            return DevReply::error("no_server");
        // A copy, since it is moved into the reply and the stored detail has to stay whole.
        bj::object info = machine->detail;
        // Read before `info` is moved from, as the object can't be relied on afterwards.
        const bool pending = json::getBool(info, "pending_internet_benchmark").value_or(false);
        return ok(
            bj::object { { "info", std::move(info) }, { "pending_internet_benchmark", pending },
                { "grafana",
                    json::fromQString(u"https://grafana.mexal.example/d/host?var-rig="_qs
                        + json::getString(machine->row, "name").value_or(QString())) } });
    });

    change("/webapi/change_servers/bg_job", "incomplete_data_bg_job",
        onMachine([](Machine& m, const json::Object& body) {
            const json::Object* job = json::getObject(body, "bg_job");
            // A request without a job changes nothing and still answers "ok". With one, a missing
            // image or command is stored as empty text, not left as it was.
            if (!job)
                return;
            m.detail["background_job"] = bj::object {
                { "image", json::fromQString(json::getString(*job, "image").value_or(QString())) },
                { "command",
                    json::fromQString(json::getString(*job, "command").value_or(QString())) }
            };
            // Without "oc_profile" the earlier choice stays.
            if (const auto profile = json::getInt(*job, "oc_profile"))
                m.detail["oc"] = *profile;
        }));
    change("/webapi/change_servers/rs_pricing", "no_servers",
        onMachine([](Machine& m, const json::Object& body) {
            if (const json::Object* rs = json::getObject(body, "rs"))
                setPricing(m, *rs);
        }));
    change("/webapi/change_servers/rs_mrl", "mrl_in_invalid_range",
        [](HostingState&, Machine* m, const json::Object& body) -> std::optional<const char*> {
            const json::Object* rs = json::getObject(body, "rs");
            // Absent reads as 0, which the range refuses.
            const qint64 hours = rs ? json::getInt(*rs, "mrl").value_or(0) : 0;
            if (!m || !isListed(*m))
                return "no_server";
            // Both ends are allowed: 12 and 2160 pass, 11 and 2161 don't. The machine is tested
            // first, so an unknown one answers "no_server" even when the value is bad too.
            if (hours < 12 || hours > 2160)
                return "mrl_in_invalid_range";
            m->detail["mrl"] = hours;
            return std::nullopt;
        });
    change("/webapi/change_servers/rs_availability", "invalid_availability_value",
        [](HostingState&, Machine* m, const json::Object& body) -> std::optional<const char*> {
            const json::Object* rs = json::getObject(body, "rs");
            const auto status = rs ? json::getString(*rs, "status") : std::nullopt;
            if (!m || !isListed(*m))
                return "no_server";
            // A missing status equals neither word, so it is refused here as well.
            if (status != u"availability" && status != u"unavailability")
                return "invalid_availability_value";
            m->row["visibility"] = status == u"availability" ? "public" : "hidden";
            return std::nullopt;
        });
    add("POST", "/webapi/add_server", [](HostingState& st, const json::Object& body) {
        const QString name = json::getString(body, "name").value_or(QString()).trimmed();
        // The length is taken after trimming: 64 passes, 65 doesn't, and a name of spaces counts
        // as empty.
        if (name.isEmpty() || name.size() > 64)
            return DevReply::error("invalid_name");
        // A machine being removed doesn't count, so its name can be taken again.
        for (const Machine& machine : st.machines) {
            if (isListed(machine) && json::getString(machine.row, "name") == name)
                return DevReply::error("other_server_already_has_this_name");
        }
        // Created without a token, so the row has no "init_token" until the list call fills it in.
        Machine added = notSetUpMachine(st.nextServerId++, name, QString());
        // The service needs a moment to issue the token: it shows on the third read.
        added.readsUntilToken = 3;
        // Takes 16 of the 48 hex digits that newToken() gives.
        added.pendingToken = u"init-"_qs + DevService::newToken().left(16);
        st.machines.push_back(std::move(added));
        return ok();
    });
    // The row stays in the list with its mark. A second removal answers "no_server", because the
    // machine no longer counts as listed.
    change("/webapi/rm_my_server", "server_not_ready_to_be_removed",
        onMachine([](Machine& m, const json::Object&) { m.row["removing"] = true; }));
    change("/webapi/rename_server", "rename_failed",
        [](HostingState&, Machine* m, const json::Object& body) -> std::optional<const char*> {
            const QString name = json::getString(body, "new_name").value_or(QString()).trimmed();
            if (!m || !isListed(*m))
                return "no_server";
            if (name.isEmpty() || name.size() > 64)
                return "invalid_name";
            // Only the public name changes. "name" stays as it is because lookups, the refusal
            // test and the chart link rely on it.
            m->row["public_name"] = json::fromQString(name);
            return std::nullopt;
        });
    // The empty change still goes through the machine checks, so a reboot answers "ok" only for a
    // listed machine.
    change("/webapi/reboot_machine", "not_owner", onMachine([](Machine&, const json::Object&) {}));
    change("/webapi/benchmark_internet_speed", "method_unavailable",
        onMachine([](Machine& m, const json::Object&) {
            // The call for a single machine reports this flag twice, inside "info" and beside it.
            m.detail["pending_internet_benchmark"] = true;
        }));
    change("/webapi/server_update_partner_status", "method_unavailable",
        onMachine([](Machine& m, const json::Object& body) {
            const bool enabled = json::getBool(body, "is_partner_enabled").value_or(false);
            // List and detail each carry a copy of this setting. Writing just one would make the
            // two replies disagree, and the same goes for the VPN setting below.
            m.row["is_partner_enabled"] = enabled;
            m.detail["is_partner_enabled"] = enabled;
        }));
    change("/webapi/server_update_vpn_status", "method_unavailable",
        onMachine([](Machine& m, const json::Object& body) {
            const bool enabled = json::getBool(body, "is_vpn_enabled").value_or(false);
            m.row["is_vpn_enabled"] = enabled;
            m.detail["is_vpn_enabled"] = enabled;
        }));
    change("/webapi/configure_auto_pricing", "incomplete_data",
        onMachine([](Machine& m, const json::Object& body) {
            const bool enabled = json::getBool(body, "enabled").value_or(false);
            // The value is text when on and a boolean when off, so readers have to accept both.
            // Switching it off keeps the last multipliers, and switching it on without them stores
            // 1 for each.
            m.detail["autoprice"] = enabled ? bj::value("pow") : bj::value(false);
            if (enabled)
                m.detail["multipliers"] = bj::object {
                    { "spot", json::getNumber(body, "spot_multiplier").value_or(1) },
                    { "on_demand", json::getNumber(body, "on_demand_multiplier").value_or(1) }
                };
        }));
    change("/webapi/lock_balance", "not_enough_balance",
        [](HostingState& st, Machine* m, const json::Object& body) -> std::optional<const char*> {
            const auto amount = json::getInt(body, "amount");
            if (!m || !isListed(*m))
                return "no_server";
            if (!amount || *amount <= 0)
                return "invalid_amount";
            if (*amount > st.lockable)
                return "not_enough_balance";
            // Taken off only after every test has passed, so a refused lock changes nothing. After
            // locking 1000 of the 1520, another 600 is refused because 520 are left.
            st.lockable -= *amount;
            lock(*m, *amount);
            return std::nullopt;
        });
    // The coins only move to the waiting candidates here. They can be locked again once the next
    // call has released them.
    change("/webapi/unlock_balance", "lock_period_still_active",
        onMachine([](Machine& m, const json::Object&) { unlockAll(m); }));
    change("/webapi/unlock_remainder_balance", "mfp_not_exist",
        [](HostingState& st, Machine* m, const json::Object&) -> std::optional<const char*> {
            if (!m || !isListed(*m))
                return "no_server";
            // Releasing the first machine's seeded candidates right after start-up raises the
            // lockable coins from 1520 to 2520.
            st.lockable += unlockRemainder(*m);
            return std::nullopt;
        });
    add("POST", "/webapi/get_server_oc_profiles", [](HostingState& st, const json::Object& body) {
        Machine* machine = findMachine(st, body);
        // The same call serves a renter's overclock dialog for a server of another host.
        if (!machine)
            return rentedServerOcProfiles(body);
        if (!isListed(*machine))
            return DevReply::error("no_server");
        // A machine that has no ranges in its row, such as the hidden one, answers with empty text
        // for "oc_gpus".
        return ok(bj::object { { "oc", machine->profiles },
            { "oc_gpus", machine->row.contains("oc_gpus") ? machine->row.at("oc_gpus") : "" },
            { "stock_oc_override", machine->stockOverride } });
    });
    change("/webapi/add_oc_profile", "oc_error",
        [](HostingState& st, Machine* m, const json::Object& body) -> std::optional<const char*> {
            const json::Object* sent = json::getObject(body, "profile");
            if (!m || !isListed(*m))
                return "no_server";
            if (!sent)
                return "invalid_input";
            // A copy, because the request body is constant and the id is set on the profile before
            // it is stored.
            bj::object profile = *sent;
            // Handled first, so a "profile_id" sent along is ignored and the stock settings don't
            // count towards the limit of ten.
            if (json::getBool(body, "edit_stock").value_or(false)) {
                m->stockOverride = std::move(profile);
                return std::nullopt;
            }
            if (const auto edited = json::getInt(body, "profile_id")) {
                for (bj::value& kept : m->profiles) {
                    if (json::getInt(kept.as_object(), "id") == edited) {
                        // The id is written back because the new content replaces the whole entry
                        // and may carry none or another one. The profile keeps its place in the
                        // list.
                        profile["id"] = *edited;
                        kept = std::move(profile);
                        return std::nullopt;
                    }
                }
                // An id that matches no profile is refused; it doesn't create a new one.
                return "invalid_input";
            }
            // Comes after the edit branch, so profiles can still be edited when there are ten. The
            // first machine starts with two and can take eight more.
            if (m->profiles.size() >= 10)
                return "maximum_10_profiles";
            // Replaces any id the client sent. The counter is shared by the machines and doesn't
            // go back after a removal, so a new id never repeats an earlier one.
            profile["id"] = st.nextProfileId++;
            m->profiles.push_back(std::move(profile));
            return std::nullopt;
        });
    change("/webapi/rm_oc_profile", "oc_error",
        [](HostingState&, Machine* m, const json::Object& body) -> std::optional<const char*> {
            const json::Object* sent = json::getObject(body, "profile");
            // Plain integers, not optionals compared: g++ 12's optimiser warns on those.
            const bool hasId = sent && json::getInt(*sent, "id").has_value();
            const qint64 id = hasId ? json::getInt(*sent, "id").value_or(0) : 0;
            if (!m || !isListed(*m))
                return "no_server";
            // Only the id decides the match, so the rest of the sent profile may differ from the
            // stored one.
            const auto found = std::find_if(
                m->profiles.begin(), m->profiles.end(), [hasId, id](const bj::value& kept) {
                    const auto keptId = json::getInt(kept.as_object(), "id");
                    return hasId && keptId.has_value() && keptId.value_or(0) == id;
                });
            if (!hasId || found == m->profiles.end())
                return "invalid_input";
            // The remaining profiles keep their order and their ids.
            m->profiles.erase(found);
            return std::nullopt;
        });
    change("/webapi/enable_oc", "oc_error", onMachine([](Machine& m, const json::Object&) {
        m.row["allow_oc"] = true;
        m.detail["allow_oc"] = true;
        // The demo machine comes back from its reboot at once.
        m.row["xorg_valid"] = true;
        m.detail["xorg_valid"] = true;
        // Ranges that are already there stay. They go into the row because the profiles call reads
        // them from it.
        if (!m.row.contains("oc_gpus"))
            m.row["oc_gpus"] = json::fromQString(gpuRanges());
    }));
}
