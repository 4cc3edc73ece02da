/*
 * Tests the services that keep favourites, pins, notes and group lists in the preferences and
 * mirror changes to the marketplace service. A change is stored first and sent afterwards; a
 * refusal undoes it, while a transport failure lets it stand. Instances hold no private truth:
 * several of them on one store must see each other's changes and keep their requests about one
 * server in order. The tests hold answers back at the fake service to create overlaps between
 * toggles, edits and syncs, then release them and compare the stored values. The services are
 * built from the preferences alone, so the environment has to register the marketplace repository
 * before they are used.
 */
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "platform/json.h"
#include "platform/service_registry.h"
#include "support/fake_service.h"
#include "support/http_expect.h"
#include "support/json_text.h"
#include "support/request_outcome.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QTest>

#include <limits>

namespace {
// Preference values are strings while js gives bytes; this bridges the two for stored JSON.
QString jsText(const char* text) { return QString::fromUtf8(js(text)); }

const QByteArray okBody = js("{'status':'ok'}");

QByteArray refusalBody(const char* code)
{
    // The code is pasted in as it is, so it must not contain quotes. The temporary string lives
    // until js has returned, which keeps the pointer valid.
    return js(("{'status':'error','error':'" + std::string(code) + "'}").c_str());
}

struct ListServicesEnv {
    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio = std::make_shared<DioClient>();

    ListServicesEnv()
    {
        fake.pointServiceHostsHere();
        runTask(stores.secure->write(u"auth_token"_qs, u"tok"_qs));
        // The registry is shared by the whole process, so it is emptied before this environment's
        // repository goes in.
        ServiceRegistry::instance().clear();
        ServiceRegistry::instance().registerInstance<MarketplaceRepository>(
            std::make_shared<MarketplaceRepository>(dio));
    }
    // Without this, the next test could pick up a repository whose fake service is already gone.
    ~ListServicesEnv() { ServiceRegistry::instance().clear(); }

    PreferencesStore& prefs() { return *stores.prefs; }
    // "<status>" answers with that status (a transport failure), anything else with 200.
    FakeRoute& script(const QString& op, const QByteArray& answer)
    {
        // Scripting an operation again changes the answer for later requests; a request already
        // held keeps the answer it was given. The route is returned so that a caller can add
        // held() or further replies.
        FakeRoute& route = fake.on("POST", u"/webapi/marketplace/"_qs + op);
        // For "<500>", which is five characters long, mid(1, 3) leaves "500".
        if (answer.startsWith('<'))
            route.reply(answer.mid(1, answer.size() - 2).toInt(), json::Object {});
        else
            route.replyRaw(200, answer, "application/json");
        return route;
    }
    QStringList stored(const QString& key) const
    {
        // The marker separates a key that was not written from a stored empty list, which several
        // tests need to tell apart.
        return stores.prefs->getStringList(key).value_or(QStringList { u"<none>"_qs });
    }
    // Returns the body of the request at the given position for one operation, counted from the
    // first. Too few requests or a body that is no object give an empty object, so the comparison
    // fails without reading out of range.
    json::Object sent(const QString& op, int index = 0) const
    {
        const auto seen = fake.requests(u"/webapi/marketplace/"_qs + op);
        if (seen.size() <= index || !seen[index].jsonObject())
            return {};
        json::Object body = *seen[index].jsonObject();
        // The token is dropped so that tests compare just the members the call itself supplied.
        body.erase("token");
        return body;
    }
};

// Gives each kind of exception a prefix, so one string tells a refusal by the service ("api:")
// from a failure on the way ("http:"). A null pointer stands for success.
QString exceptionText(const std::exception_ptr& error)
{
    if (!error)
        return u"ok"_qs;
    try {
        std::rethrow_exception(error);
    } catch (const MarketplaceApiException& e) {
        return u"api:"_qs + e.error();
    } catch (const HttpError& e) {
        // Handlers are tried in order, so the general one below comes after the specific ones. For
        // HTTP failures the kind is named and the status is left out: a 500 gives
        // "http:badResponse".
        return u"http:"_qs + HttpError::kindName(e.kind());
    } catch (const std::exception& e) {
        return u"other:"_qs + QString::fromUtf8(e.what());
    }
}

// A task started in the background whose result the test looks at later.
struct BoolOutcome {
    // Turns true last, so a test that has seen it may read the value or the error.
    bool done = false;
    // Stays empty on failure, which keeps a result of false distinct from no result.
    std::optional<bool> value;
    std::exception_ptr error;
};
// Both parameters are taken by value and so live in the coroutine's frame. The shared pointer
// keeps the outcome alive even if the test stops looking at it.
QCoro::Task<void> captureBool(QCoro::Task<bool> task, std::shared_ptr<BoolOutcome> out)
{
    try {
        out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    // Set after the try block, so it is reached for a value and for an exception alike.
    out->done = true;
}
std::shared_ptr<BoolOutcome> startBool(QCoro::Task<bool> task)
{
    auto out = std::make_shared<BoolOutcome>();
    // The driver runs until its first suspension and then continues from the event loop; letting
    // the task object go at the end of this function does not stop it.
    [[maybe_unused]] auto driver = captureBool(std::move(task), out);
    return out;
}

// Runs a toggle or a sync to its end and gives "true", "false" or the exception's text, so that a
// row needs a single expected string.
QString listOutcome(QCoro::Task<bool> task)
{
    try {
        return runTask(std::move(task)) ? u"true"_qs : u"false"_qs;
    } catch (const TaskTimeout&) {
        // A timeout is passed on, since a hanging call should fail the test as such and not appear
        // as one more outcome text.
        throw;
    } catch (...) {
        return exceptionText(std::current_exception());
    }
}

QString listOutcome(QCoro::Task<void> task) { return exceptionText(runTaskError(std::move(task))); }

QString sortedIds(const QSet<qint64>& ids)
{
    // A QSet has no fixed order, so the ids are sorted as numbers before they are joined.
    QList<qint64> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (qint64 id : sorted)
        parts.append(QString::number(id));
    return parts.join(u',');
}

// Writes server notes with "s" and host notes with "h", server notes first, as in "s0=zero
// h5=host". One comparison thus covers both maps and shows that nothing moved between them.
QString notesText(const MarketplaceNotes& notes)
{
    QStringList parts;
    for (auto it = notes.server.begin(); it != notes.server.end(); ++it)
        parts.append(u"s"_qs + QString::number(it.key()) + u'=' + it.value());
    for (auto it = notes.host.begin(); it != notes.host.end(); ++it)
        parts.append(u"h"_qs + QString::number(it.key()) + u'=' + it.value());
    return parts.join(u' ');
}

json::Value storedJson(const PreferencesStore& prefs, const QString& key)
{
    // A missing key becomes an empty text, which does not parse, so missing and unreadable both
    // come back as JSON null.
    return json::tryParse(prefs.getString(key).value_or(QString()).toUtf8()).value_or(nullptr);
}

// The three id-set services behind one face, so that their shared rules are tested once.
struct IdList {
    QString name;
    // The preference key of the stored ids. The operation names that follow are the last part of
    // the request path.
    QString key;
    QString addOp;
    QString removeOp;
    QString fetchOp;
    // The result tells the new state: true when the id was added, false when it was removed.
    std::function<QCoro::Task<bool>(qint64)> toggle;
    std::function<QCoro::Task<bool>()> sync;
    std::function<bool(qint64)> contains;
    std::function<QSet<qint64>()> ids;
};

// Owns one set of services on a shared store. Two of these on the same store stand for two pages
// that are open at once.
struct IdLists {
    FavoritesService favourites;
    MarketplacePinsService pins;
    GroupListService groups;

    explicit IdLists(std::shared_ptr<PreferencesStore> prefs)
        : favourites(prefs)
        , pins(prefs)
        , groups(prefs)
    {
    }

    // The functions in the returned value capture this object, so it has to outlive every IdList
    // taken from it.
    IdList operator[](const QString& name)
    {
        if (name == u"favourites"_qs)
            return { name, u"favorite_servers"_qs, u"favourite_server"_qs, u"unfavourite_server"_qs,
                u"favourites"_qs, [this](qint64 id) { return favourites.toggleFavorite(id); },
                [this] { return favourites.syncFromServer(); },
                [this](qint64 id) { return favourites.isFavorite(id); },
                [this] { return favourites.getFavoriteIds(); } };
        if (name == u"pins"_qs)
            return { name, u"marketplace_pins"_qs, u"pin_server"_qs, u"unpin_server"_qs,
                u"pinned"_qs, [this](qint64 id) { return pins.togglePin(id); },
                [this] { return pins.syncFromServer(); },
                [this](qint64 id) { return pins.isPinned(id); },
                [this] { return pins.getPinnedIds(); } };
        // Any name other than the two above lands here, so a misspelt list name would test the
        // block list without a warning.
        return { name, u"marketplace_blacklist"_qs, u"blacklist_server"_qs,
            u"unblacklist_server"_qs, u"blacklist"_qs,
            [this](qint64 id) { return groups.toggleServerBlacklist(id); },
            [this] { return groups.syncMarketplaceBlacklistFromServer(); },
            [this](qint64 id) { return groups.isServerBlacklisted(id); },
            [this] { return groups.getMarketplaceBlacklist(); } };
    }
};

const QStringList idListNames { u"favourites"_qs, u"pins"_qs, u"blacklist"_qs };

// One row a list, in a column "list".
void addIdListRows()
{
    QTest::addColumn<QString>("list");
    for (const QString& list : idListNames)
        QTest::newRow(qPrintable(list)) << list;
}

// The member of a list's reply that holds its ids.
QByteArray replyMember(const QString& list)
{
    // The last branch serves every name that is not favourites or pins, in step with the fall
    // through in IdLists.
    return list == u"favourites"_qs ? "favourited_servers"
        : list == u"pins"_qs        ? "pinned_servers"
                                    : "blacklisted_servers";
}

} // namespace

class TestListServices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { settleEvents(); }

    // ---- favourites ----

    void favouriteToggleAppendsThenRemovesWithItsPrice()
    {
        ListServicesEnv env;
        env.script(u"favourite_server"_qs, okBody);
        env.script(u"unfavourite_server"_qs, okBody);
        // "12a" is no valid id. It is skipped on reading and is not cut down to 12, and the next
        // write drops it from the store.
        env.prefs().setStringList(u"favorite_servers"_qs, { u"5"_qs, u"12a"_qs, u"7"_qs });
        env.prefs().setString(u"favorite_price_history"_qs, jsText("{'5':2.5}"));
        FavoritesService service(env.stores.prefs);

        QCOMPARE(sortedIds(service.getFavoriteIds()), u"5,7"_qs);
        QVERIFY(!service.isFavorite(12));
        QCOMPARE(listOutcome(service.toggleFavorite(9)), u"true"_qs);
        // The new id goes to the end and the earlier order is kept, while the unreadable entry has
        // gone with this rewrite.
        QCOMPARE(env.stored(u"favorite_servers"_qs), (QStringList { u"5"_qs, u"7"_qs, u"9"_qs }));
        QCOMPARE(env.sent(u"favourite_server"_qs), (json::Object { { "server_id", 9 } }));

        runTask(service.recordPrice(9, 1.25));
        QCOMPARE(service.getLastPrice(9), std::optional<double>(1.25));
        QCOMPARE(listOutcome(service.toggleFavorite(9)), u"false"_qs);
        QCOMPARE(env.stored(u"favorite_servers"_qs), (QStringList { u"5"_qs, u"7"_qs }));
        QCOMPARE(env.sent(u"unfavourite_server"_qs), (json::Object { { "server_id", 9 } }));
        // Removing a favourite forgets its price. The price of server 5, still listed, has to
        // stay.
        QCOMPARE(service.getLastPrice(9), std::nullopt);
        QCOMPARE(storedJson(env.prefs(), u"favorite_price_history"_qs),
            json::Value(json::Object { { "5", 2.5 } }));
    }

    void priceHistory_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>" for no key
        QTest::addColumn<QString>("priceOf1");
        QTest::newRow("missing") << u"<none>"_qs << u"none"_qs;
        QTest::newRow("object of numbers") << jsText("{'1':3,'2':0.5}") << u"3"_qs;
        QTest::newRow("a list") << jsText("[1,2]") << u"none"_qs;
        // One value of the wrong type makes the whole history unreadable, so even the good price
        // of server 1 reads as none.
        QTest::newRow("a text value") << jsText("{'1':4,'2':'cheap'}") << u"none"_qs;
        QTest::newRow("not JSON") << u"{'1':"_qs << u"none"_qs;
        // 1e400 is valid JSON text but lies beyond the largest double, about 1.8e308, and spoils
        // the history like a wrong type does.
        QTest::newRow("too large to be finite") << jsText("{'1':4,'2':1e400}") << u"none"_qs;
    }
    // An unreadable history reads as empty and the next record replaces it whole.
    void priceHistory()
    {
        QFETCH(QString, stored);
        QFETCH(QString, priceOf1);
        ListServicesEnv env;
        if (stored != u"<none>"_qs)
            env.prefs().setString(u"favorite_price_history"_qs, stored);
        FavoritesService service(env.stores.prefs);
        const std::optional<double> price = service.getLastPrice(1);
        QCOMPARE(price ? QString::number(*price) : u"none"_qs, priceOf1);

        // Zero is a price like any other and must not be confused with having none.
        runTask(service.recordPrice(7, 0));
        QCOMPARE(service.getLastPrice(7), std::optional<double>(0));
        // When the old history could not be read, the store must end up with the new entry alone,
        // {"7":0}.
        json::Object expected = priceOf1 == u"none"_qs
            ? json::Object {}
            : storedJson(env.prefs(), u"favorite_price_history"_qs).as_object();
        expected["7"] = 0;
        QCOMPARE(storedJson(env.prefs(), u"favorite_price_history"_qs), json::Value(expected));
    }

    void priceHistoryRoundTrip_data()
    {
        QTest::addColumn<double>("price");
        // The first four read back a unit in the last place off through the fast reader.
        QTest::newRow("949.3012028926441") << 949.3012028926441;
        QTest::newRow("993.6527282127801") << 993.6527282127801;
        QTest::newRow("195.46646168002187") << 195.46646168002187;
        QTest::newRow("96.05529063715511") << 96.05529063715511;
        // This sum is 0.30000000000000004 and not 0.3, so a writer that shortens to fewer digits
        // would change it.
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
        QTest::newRow("tiny") << 1e-7;
        QTest::newRow("whole") << 100000.0;
        QTest::newRow("huge") << 1.5e300;
    }
    // A recorded price reads back as the very same double: the favourites page compares it with
    // the next price, and a difference in the last place would be a price drop.
    void priceHistoryRoundTrip()
    {
        QFETCH(double, price);
        ListServicesEnv env;
        FavoritesService writer(env.stores.prefs);
        runTask(writer.recordPrice(1, price));
        // A second instance has to take the price from the store, so the value really passes
        // through its text form.
        FavoritesService reader(env.stores.prefs);
        QCOMPARE(reader.getLastPrice(1), std::optional(price));
        // The same price again is no change: nothing is written.
        const quint64 revision = env.prefs().revision();
        // The revision check below covers the bulk call and the single call together: neither may
        // write when the price is equal.
        runTask(reader.recordPrices({ { 1, price } }));
        runTask(reader.recordPrice(1, price));
        QCOMPARE(env.prefs().revision(), revision);
    }

    // The marketplace records one price per favourite after each load without awaiting them.
    void recordPriceBurstKeepsEveryEntry()
    {
        ListServicesEnv env;
        // Odd ids go through one instance and even ids through the other. An instance that wrote
        // back its own older copy of the history would wipe entries made by the other.
        FavoritesService service(env.stores.prefs);
        FavoritesService other(env.stores.prefs);
        QList<std::shared_ptr<TaskOutcome>> started;
        // Nothing is awaited inside the loop, so the forty calls are started back to back. Server
        // 3 gets 1.5, the price that is recorded again further down.
        for (int id = 1; id <= 40; ++id)
            started.append(startTask((id % 2 ? service : other).recordPrice(id, id * 0.5)));
        // Waiting runs the event loop until each call has finished; the entries are compared after
        // that.
        for (const auto& outcome : started)
            QTRY_VERIFY(outcome->done);
        for (int id = 1; id <= 40; ++id)
            QCOMPARE(service.getLastPrice(id), std::optional<double>(id * 0.5));
        QCOMPARE(storedJson(env.prefs(), u"favorite_price_history"_qs).as_object().size(),
            std::size_t(40));

        // Recording the same price again leaves the file alone; a new one replaces the old.
        const quint64 revision = env.prefs().revision();
        runTask(service.recordPrice(3, 1.5));
        QCOMPARE(env.prefs().revision(), revision);
        runTask(service.recordPrice(3, 1.0));
        QCOMPARE(other.getLastPrice(3), std::optional<double>(1.0));
    }

    // Prices are stored as the plain numbers other readers of the file expect.
    void priceHistoryIsWrittenPlain()
    {
        ListServicesEnv env;
        env.script(u"unfavourite_server"_qs, okBody);
        env.prefs().setStringList(u"favorite_servers"_qs, { u"4"_qs });
        FavoritesService service(env.stores.prefs);
        runTask(service.recordPrice(1, 0));
        runTask(service.recordPrice(2, 1.5));
        runTask(service.recordPrice(3, 100000));
        runTask(service.recordPrice(4, -0.25));
        // The comparison is on the exact text: whole prices carry no decimal point or exponent, so
        // 100000 is not written as 1e5.
        QCOMPARE(env.prefs().getString(u"favorite_price_history"_qs),
            std::optional<QString>(jsText("{'1':0,'2':1.5,'3':100000,'4':-0.25}")));
        QCOMPARE(listOutcome(service.toggleFavorite(4)), u"false"_qs);
        // Removing favourite 4 rewrites the history without its price, and the other numbers must
        // keep their plain form through that rewrite.
        QCOMPARE(env.prefs().getString(u"favorite_price_history"_qs),
            std::optional<QString>(jsText("{'1':0,'2':1.5,'3':100000}")));
        QCOMPARE(service.getLastPrice(2), std::optional<double>(1.5));
    }

    // A value that is not finite would be written as text JSON cannot read back, losing the
    // whole history.
    void nonFinitePriceIsNotRecorded()
    {
        ListServicesEnv env;
        FavoritesService service(env.stores.prefs);
        runTask(service.recordPrice(1, 2.0));
        runTask(service.recordPrice(2, std::numeric_limits<double>::quiet_NaN()));
        // The infinite price is ignored and not stored as a gap, so server 1 keeps the 2.0
        // recorded before.
        runTask(service.recordPrice(1, std::numeric_limits<double>::infinity()));
        QCOMPARE(service.getLastPrice(1), std::optional<double>(2.0));
        QCOMPARE(service.getLastPrice(2), std::nullopt);
    }

    // ---- what the three id lists share ----

    void toggleFailure_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        // The stored list once the call has ended, which tells whether the change stood or was
        // undone.
        QTest::addColumn<QStringList>("after");
        const QStringList with9 { u"4"_qs, u"9"_qs };
        const QStringList without9 { u"4"_qs };
        for (const QString& list : idListNames) {
            // Three lists, two directions and three kinds of failure make 18 rows. When adding,
            // the list starts as [4] and the change gives [4, 9]; when removing, it is the other
            // way round.
            for (const bool adding : { true, false }) {
                const QStringList changed = adding ? with9 : without9;
                const QStringList unchanged = adding ? without9 : with9;
                const char* direction = adding ? "add" : "remove";
                QTest::addRow("%s, %s, transport failure", qPrintable(list), direction)
                    << list << adding << QByteArray("<500>") << u"http:badResponse"_qs << changed;
                QTest::addRow("%s, %s, refused", qPrintable(list), direction)
                    << list << adding << refusalBody("pin_limit_reached")
                    << u"api:pin_limit_reached"_qs << unchanged;
                // The service's "invalid_token" reaches the caller as "session_expired", and the
                // change is undone as for any refusal.
                QTest::addRow("%s, %s, session over", qPrintable(list), direction)
                    << list << adding << js("{'status':'error','error':'invalid_token'}")
                    << u"api:session_expired"_qs << unchanged;
            }
        }
    }
    // A refusal undoes the change; a change the service could not be told of stands (the
    // marketplace sends it again after its next load).
    void toggleFailure()
    {
        QFETCH(QString, list);
        QFETCH(bool, adding);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QFETCH(QStringList, after);
        ListServicesEnv env;
        IdLists lists(env.stores.prefs);
        const IdList target = lists[list];
        env.script(adding ? target.addOp : target.removeOp, answer);
        env.prefs().setStringList(
            target.key, adding ? QStringList { u"4"_qs } : QStringList { u"4"_qs, u"9"_qs });
        // Confirms the starting state, since the toggle picks its direction from whether 9 is
        // listed.
        QCOMPARE(target.contains(9), !adding);

        QCOMPARE(listOutcome(target.toggle(9)), error);
        QCOMPARE(env.stored(target.key), after);
        QCOMPARE(target.contains(9), after.contains(u"9"_qs));
    }

    void backToBackTogglesAreBothKept_data() { addIdListRows(); }
    void backToBackTogglesAreBothKept()
    {
        QFETCH(QString, list);
        ListServicesEnv env;
        IdLists lists(env.stores.prefs);
        const IdList target = lists[list];
        // Both operations are held, so none of the three toggles can have been confirmed when the
        // stored list is first compared.
        env.script(target.addOp, okBody).held();
        env.script(target.removeOp, okBody).held();
        env.prefs().setStringList(target.key, { u"7"_qs });

        const auto first = startBool(target.toggle(1));
        const auto second = startBool(target.toggle(2));
        const auto third = startBool(target.toggle(7));
        // The list already shows all three changes while no answer has come: 1 and 2 are appended
        // and 7 is removed.
        QCOMPARE(env.stored(target.key), (QStringList { u"1"_qs, u"2"_qs }));
        // Both adds arrive while the first is still unanswered, so toggles of different servers do
        // not wait for each other.
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/"_qs + target.addOp, 2));
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/"_qs + target.removeOp, 1));
        env.fake.releaseHeld();
        QTRY_VERIFY(first->done && second->done && third->done);
        QCOMPARE(first->value, std::optional<bool>(true));
        QCOMPARE(second->value, std::optional<bool>(true));
        QCOMPARE(third->value, std::optional<bool>(false));
        // The answers must not apply the changes a second time or bring back an older copy of the
        // list.
        QCOMPARE(env.stored(target.key), (QStringList { u"1"_qs, u"2"_qs }));
    }

    // Two requests about one server at once could land in either order; they go one after
    // the other, and a refusal of the first leaves the state to the second.
    void togglesOfOneServerGoOutInOrder_data() { addIdListRows(); }
    void togglesOfOneServerGoOutInOrder()
    {
        QFETCH(QString, list);
        ListServicesEnv env;
        IdLists lists(env.stores.prefs);
        // The second toggle comes from another instance, so the order has to be kept for the
        // server and not per service object.
        IdLists otherInstances(env.stores.prefs);
        const IdList target = lists[list];
        const IdList other = otherInstances[list];
        env.script(target.addOp, refusalBody("nope")).held();
        env.script(target.removeOp, okBody).held();
        const QString addPath = u"/webapi/marketplace/"_qs + target.addOp;
        const QString removePath = u"/webapi/marketplace/"_qs + target.removeOp;

        const auto first = startBool(target.toggle(9));
        const auto second = startBool(other.toggle(9));
        // The first toggle added 9 and the second removed it again, both in the store alone; just
        // the add has been sent so far.
        QCOMPARE(env.stored(target.key), QStringList {});
        QVERIFY(env.fake.waitForRequests(addPath, 1));
        // Another server is not held up.
        env.script(target.addOp, okBody);
        // The add for server 9 is still held with its refusal, yet server 5 goes through at once
        // with the new answer.
        QCOMPARE(listOutcome(target.toggle(5)), u"true"_qs);
        // The removal of 9 waits its turn: one request is held, the add, and no remove has been
        // seen.
        QCOMPARE(env.fake.count(removePath), 0);
        QCOMPARE(env.fake.heldCount(), 1);

        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(first->done);
        // The refusal still reaches the caller of the first toggle, although there is nothing left
        // for it to undo.
        QCOMPARE(exceptionText(first->error), u"api:nope"_qs);
        QVERIFY(!second->done);
        // Just now does the second request go out, and it is held in turn, so it has to be
        // released separately.
        QVERIFY(env.fake.waitForRequests(removePath, 1));
        QCOMPARE(env.fake.releaseHeld(), 1);
        QTRY_VERIFY(second->done);
        QCOMPARE(second->value, std::optional<bool>(false));
        // Server 9 stays out, as the second toggle left it. An undo based on the first toggle's
        // starting point could have disturbed that.
        QCOMPARE(env.stored(target.key), QStringList { u"5"_qs });
    }

    void sync_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("after");
        // The "x" shows whether a failed sync really leaves the stored list alone: a rewrite from
        // the parsed ids would lose it.
        const QStringList local { u"2"_qs, u"1"_qs, u"x"_qs };
        for (const QString& list : idListNames) {
            const QByteArray member = replyMember(list);
            // Starts a row with its name and the list column; the caller appends the other three
            // values.
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s, %s", qPrintable(list), what) << list;
            };
            // The reply is glued from fragments; for pins it reads
            // {"status":"ok","pinned_servers":[3,1]}. The result keeps 3 before 1, so the ids are
            // not sorted.
            row("replaces, in the service's order") << js("{'status':'ok','") + member
                    + js("':[3,1]}") << true << QStringList { u"3"_qs, u"1"_qs };
            row("empty") << js("{'status':'ok','") + member + js("':[]}") << true << QStringList {};
            row("refused") << refusalBody("maintenance") << false << local;
            row("transport failure") << QByteArray("<500>") << false << local;
        }
    }
    // Local-only ids go; a failed sync leaves the stored list and reports false.
    void sync()
    {
        QFETCH(QString, list);
        QFETCH(QByteArray, answer);
        QFETCH(bool, result);
        QFETCH(QStringList, after);
        ListServicesEnv env;
        IdLists lists(env.stores.prefs);
        const IdList target = lists[list];
        env.script(target.fetchOp, answer);
        env.prefs().setStringList(target.key, { u"2"_qs, u"1"_qs, u"x"_qs });
        // The history is set for all three lists, so that a pins or block list sync that touched
        // it would be noticed. The key "abc" is no server id.
        const QString history = jsText("{'1':1,'2':2,'abc':3,'3':4}");
        env.prefs().setString(u"favorite_price_history"_qs, history);
        QCOMPARE(sortedIds(target.ids()), u"1,2"_qs);

        QCOMPARE(listOutcome(target.sync()), result ? u"true"_qs : u"false"_qs);
        QCOMPARE(env.stored(target.key), after);
        QCOMPARE(target.contains(2), after.contains(u"2"_qs));
        QCOMPARE(target.contains(3), after.contains(u"3"_qs));

        // The favourites sync also drops the prices of servers no longer listed.
        const QString storedHistory
            = env.prefs().getString(u"favorite_price_history"_qs).value_or(QString());
        // A failed sync, or a sync of another list, must leave the history text as it was, byte
        // for byte.
        if (list != u"favourites"_qs || !result)
            QCOMPARE(storedHistory, history);
        else if (after.isEmpty())
            QCOMPARE(storedJson(env.prefs(), u"favorite_price_history"_qs),
                json::Value(json::Object {}));
        else
            QCOMPARE(storedJson(env.prefs(), u"favorite_price_history"_qs),
                json::Value(json::Object { { "1", 1 }, { "3", 4 } }));
    }

    // A toggle still on its way when the list was asked for, or made while it was, is newer than
    // the service's answer; one settled before the list was asked for, or one that never reached
    // the service, is the service's to report.
    void togglesAroundASyncOutliveIt_data() { addIdListRows(); }
    void togglesAroundASyncOutliveIt()
    {
        QFETCH(QString, list);
        ListServicesEnv env;
        IdLists lists(env.stores.prefs);
        const IdList target = lists[list];
        const QString addPath = u"/webapi/marketplace/"_qs + target.addOp;
        const QByteArray member = replyMember(list);
        // The local list starts as 7, 4, 8. Each of these servers, and the new ones 9 and 5, meets
        // the sync in a different state.
        env.prefs().setStringList(target.key, { u"7"_qs, u"4"_qs, u"8"_qs });
        env.script(target.addOp, okBody).held();
        env.script(target.removeOp, okBody);

        // This removal is confirmed before the list is asked for, so the answer, which still has
        // 4, counts as newer and brings 4 back.
        QCOMPARE(listOutcome(target.toggle(4)), u"false"_qs);
        // The add of 9 is sent but still unanswered when the sync starts, so the answer cannot be
        // trusted to include it and 9 must survive.
        const auto early = startBool(target.toggle(9));
        QVERIFY(env.fake.waitForRequests(addPath, 1));
        // The service reports 7, 8 and 4, and the answer is held while further toggles are made.
        env.script(target.fetchOp, js("{'status':'ok','") + member + js("':[7,8,4]}")).held();
        const auto synced = startBool(target.sync());
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/"_qs + target.fetchOp, 1));
        // Removed and confirmed while the sync is under way: the answer listing 7 is older, so 7
        // stays out.
        QCOMPARE(listOutcome(target.toggle(7)), u"false"_qs);
        // From here a removal fails on its way. The local list drops 8, but the service did not
        // learn of it, so the answer decides and 8 returns.
        env.script(target.removeOp, "<500>");
        const auto unreached = startBool(target.toggle(8));
        QTRY_VERIFY(unreached->done);
        QVERIFY(unreached->error);
        QVERIFY(!target.contains(8));
        const auto late = startBool(target.toggle(5));
        QVERIFY(env.fake.waitForRequests(addPath, 2));

        // The three held requests are the add of 9, the sync and the add of 5.
        QCOMPARE(env.fake.releaseHeld(), 3);
        QTRY_VERIFY(synced->done && early->done && late->done);
        QCOMPARE(synced->value, std::optional<bool>(true));
        // The answer 7, 8, 4 loses 7, which leaves 8 and 4 in the service's order; the pending
        // adds 9 and 5 follow in the order they were made.
        QCOMPARE(env.stored(target.key), (QStringList { u"8"_qs, u"4"_qs, u"9"_qs, u"5"_qs }));
        QVERIFY(!target.contains(7));
        QVERIFY(target.contains(5));
    }

    // ---- pins ----

    void refusedPinUndoesOnlyItsOwnServer()
    {
        ListServicesEnv env;
        // The replies are used in turn: the first pin request gets the held refusal, and the next
        // one is accepted at once.
        env.script(u"pin_server"_qs, refusalBody("pin_limit_reached")).held().replyRaw(200, okBody);
        env.script(u"unpin_server"_qs, okBody);
        env.prefs().setStringList(u"marketplace_pins"_qs, { u"4"_qs });
        MarketplacePinsService service(env.stores.prefs);

        const auto refused = startBool(service.togglePin(1));
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/pin_server"_qs, 1));
        QCOMPARE(listOutcome(service.togglePin(2)), u"true"_qs);
        QCOMPARE(listOutcome(service.togglePin(4)), u"false"_qs);
        // The refused pin is still listed here, since its answer is held; meanwhile 2 was added
        // and 4 removed.
        QCOMPARE(env.stored(u"marketplace_pins"_qs), (QStringList { u"1"_qs, u"2"_qs }));
        env.fake.releaseHeld();
        QTRY_VERIFY(refused->done);
        QCOMPARE(exceptionText(refused->error), u"api:pin_limit_reached"_qs);
        // The undo takes out server 1 alone. Restoring the list as it was before the first toggle
        // would give back 4 and lose 2.
        QCOMPARE(env.stored(u"marketplace_pins"_qs), QStringList { u"2"_qs });
        QVERIFY(!service.isPinned(1));
    }

    // ---- notes ----

    void setNoteChecks_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("notesAfter");
        QTest::addColumn<QString>("sentTo"); // empty: nothing sent
        // This emoji takes two UTF-16 units, so 250 of them have a length of 500, which is exactly
        // the limit.
        const QString pairs250 = QString(u"\U0001F600"_qs).repeated(250);
        QTest::newRow("trimmed") << qint64(5) << u"  fast box \n"_qs << u"ok"_qs
                                 << u"s0=zero s5=fast box h5=host"_qs << u"set_note"_qs;
        // A note of blanks is empty after trimming and turns into a deletion. That works for id 0
        // too, although setting a note there is rejected by the next row.
        QTest::newRow("blanks delete")
            << qint64(0) << u" \t "_qs << u"ok"_qs << u"h5=host"_qs << u"delete_note"_qs;
        QTest::newRow("id 0") << qint64(0) << u"x"_qs << u"api:invalid_target_id"_qs
                              << u"s0=zero h5=host"_qs << QString();
        QTest::newRow("negative id") << qint64(-3) << u"x"_qs << u"api:invalid_target_id"_qs
                                     << u"s0=zero h5=host"_qs << QString();
        // The two leading blanks are not counted: the limit applies to the trimmed text, here
        // exactly 500 units.
        QTest::newRow("500 units")
            << qint64(6) << u"  "_qs + QString(500, u'a') << u"ok"_qs
            << u"s0=zero s6="_qs + QString(500, u'a') + u" h5=host"_qs << u"set_note"_qs;
        // Trimming removes the blank at the end, but 501 units remain, one too many.
        QTest::newRow("501 units") << qint64(6) << QString(501, u'a') + u" "_qs
                                   << u"api:note_too_long"_qs << u"s0=zero h5=host"_qs << QString();
        QTest::newRow("500 units in surrogate pairs")
            << qint64(6) << pairs250 << u"ok"_qs << u"s0=zero s6="_qs + pairs250 + u" h5=host"_qs
            << u"set_note"_qs;
        // 250 pairs and one letter make 501 units although there are just 251 characters, so the
        // length is counted in units.
        QTest::newRow("501 units in surrogate pairs")
            << qint64(6) << pairs250 + u"a"_qs << u"api:note_too_long"_qs << u"s0=zero h5=host"_qs
            << QString();
    }
    void setNoteChecks()
    {
        QFETCH(qint64, id);
        QFETCH(QString, note);
        QFETCH(QString, outcome);
        QFETCH(QString, notesAfter);
        QFETCH(QString, sentTo);
        ListServicesEnv env;
        env.script(u"set_note"_qs, okBody);
        env.script(u"delete_note"_qs, okBody);
        env.prefs().setString(
            u"marketplace_notes_cache"_qs, jsText("{'server':{'0':'zero'},'host':{'5':'host'}}"));
        MarketplaceNotesService service(env.stores.prefs);
        // Taken before the call, so that a rejected note can be shown to have written nothing at
        // all.
        const quint64 revision = env.prefs().revision();

        QCOMPARE(listOutcome(service.setNote(id, note)), outcome);
        QCOMPARE(notesText(service.getNotes()), notesAfter);
        // A rejected note must leave no trace on either side: no change in the store and no
        // request.
        if (sentTo.isEmpty()) {
            QCOMPARE(env.prefs().revision(), revision);
            QVERIFY(env.fake.requests().isEmpty());
            return;
        }
        QCOMPARE(env.fake.requests().size(), 1);
        json::Object expected { { "scope", "server" }, { "target_id", id } };
        if (sentTo == u"set_note"_qs) {
            // The service gets the trimmed text, the same as the cache. A deletion sends no "note"
            // member.
            expected["note"] = json::fromQString(note.trimmed());
            QVERIFY(service.hasNote(id));
        }
        QCOMPARE(env.sent(sentTo), expected);
    }

    void noteRefusal_data()
    {
        QTest::addColumn<QString>("op"); // set "new" on server 3, or delete its note
        QTest::addColumn<QString>("before"); // server 3's note, empty for none
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("meanwhile"); // a note saved while the call runs
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("after");
        const QByteArray limit = refusalBody("note_limit_reached");
        const QByteArray down = "<500>";
        QTest::newRow("set refused, no note before") << u"set"_qs << QString() << limit << QString()
                                                     << u"api:note_limit_reached"_qs << QString();
        QTest::newRow("set refused, old note back") << u"set"_qs << u"old"_qs << limit << QString()
                                                    << u"api:note_limit_reached"_qs << u"old"_qs;
        // The newer edit replaced the note while the refused call was running, so putting "old"
        // back would destroy it.
        QTest::newRow("set refused after a newer edit")
            << u"set"_qs << u"old"_qs << limit << u"newer"_qs << u"api:note_limit_reached"_qs
            << u"newer"_qs;
        QTest::newRow("set, session over")
            << u"set"_qs << u"old"_qs << js("{'status':'error','error':'invalid_token'}")
            << QString() << u"api:session_expired"_qs << u"old"_qs;
        // The service could not be reached, so the new note stays in the cache; just an answered
        // refusal brings the old one back.
        QTest::newRow("set, transport failure")
            << u"set"_qs << u"old"_qs << down << QString() << u"http:badResponse"_qs << u"new"_qs;
        QTest::newRow("delete refused, note back") << u"delete"_qs << u"old"_qs << refusalBody("x")
                                                   << QString() << u"api:x"_qs << u"old"_qs;
        QTest::newRow("delete refused after a new note")
            << u"delete"_qs << u"old"_qs << refusalBody("x") << u"newer"_qs << u"api:x"_qs
            << u"newer"_qs;
        // The empty text at the end means no note: a deletion that failed on the way stands.
        QTest::newRow("delete, transport failure") << u"delete"_qs << u"old"_qs << down << QString()
                                                   << u"http:badResponse"_qs << QString();
    }
    // A refusal puts back the note as it was, unless another change replaced it meanwhile; host
    // notes and other servers' notes are never touched.
    void noteRefusal()
    {
        QFETCH(QString, op);
        QFETCH(QString, before);
        QFETCH(QByteArray, answer);
        QFETCH(QString, meanwhile);
        QFETCH(QString, error);
        QFETCH(QString, after);
        ListServicesEnv env;
        const QString opPath = op == u"set"_qs ? u"set_note"_qs : u"delete_note"_qs;
        // The first request gets the held answer of the row, and a later one succeeds at once,
        // which the newer edit in some rows depends on.
        env.script(opPath, answer).held().replyRaw(200, okBody);
        // For a deletion the newer edit uses the other operation, which needs an answer of its
        // own.
        if (op != u"set"_qs)
            env.script(u"set_note"_qs, okBody);
        json::Object server { { "1", "other" } };
        if (!before.isEmpty())
            server["3"] = json::fromQString(before);
        // Server 1 and host 3 act as bystanders. The host shares the id 3 with the edited server,
        // so a mix up of the two scopes would show.
        env.prefs().setString(u"marketplace_notes_cache"_qs,
            QString::fromUtf8(json::serialize(
                json::Object { { "server", server }, { "host", { { "3", "rack" } } } })));
        MarketplaceNotesService service(env.stores.prefs);

        const auto running
            = startTask(op == u"set"_qs ? service.setNote(3, u"new"_qs) : service.deleteNote(3));
        // The cache shows the change before the service has answered.
        QCOMPARE(service.noteFor(u"server"_qs, 3),
            op == u"set"_qs ? std::optional<QString>(u"new"_qs) : std::nullopt);
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/"_qs + opPath, 1));
        // A newer edit of the same note waits for the running call.
        std::shared_ptr<TaskOutcome> newer;
        // This request is sent after the running call has ended, so the test can release the held
        // answer without knowing of a second one.
        if (!meanwhile.isEmpty())
            newer = startTask(service.setNote(3, meanwhile));
        env.fake.releaseHeld();
        QTRY_VERIFY(running->done);
        if (newer) {
            QTRY_VERIFY(newer->done);
            // The newer edit has to succeed by itself, whatever became of the call before it.
            QCOMPARE(exceptionText(newer->error), u"ok"_qs);
        }

        QCOMPARE(exceptionText(running->error), error);
        QCOMPARE(service.noteFor(u"server"_qs, 3).value_or(QString()), after);
        QCOMPARE(service.hasNote(3), !after.isEmpty());
        QCOMPARE(service.noteFor(u"server"_qs, 1), std::optional<QString>(u"other"_qs));
        QCOMPARE(service.noteFor(u"host"_qs, 3), std::optional<QString>(u"rack"_qs));
    }

    void hostNotesSurviveEditsAndSyncReplacesBoth()
    {
        ListServicesEnv env;
        env.script(u"set_note"_qs, okBody);
        env.script(u"delete_note"_qs, okBody);
        // Reading skips the key "x", which is no id, and the empty note of server 2, so two notes
        // remain.
        env.prefs().setString(u"marketplace_notes_cache"_qs,
            jsText("{'server':{'1':'a','x':'bad','2':''},'host':{'7':'rack A'}}"));
        MarketplaceNotesService service(env.stores.prefs);
        QCOMPARE(notesText(service.getNotes()), u"s1=a h7=rack A"_qs);

        runTask(service.setNote(2, u"b"_qs));
        runTask(service.deleteNote(1));
        runTask(service.setNote(2, u"c"_qs));
        // Exact text again: the skipped entries are gone, server 1 was deleted, and the later of
        // the two edits of server 2 stands beside the untouched host note.
        QCOMPARE(env.prefs().getString(u"marketplace_notes_cache"_qs),
            std::optional<QString>(jsText("{'server':{'2':'c'},'host':{'7':'rack A'}}")));
        QCOMPARE(service.noteFor(u"host"_qs, 7), std::optional<QString>(u"rack A"_qs));
        QCOMPARE(service.noteFor(u"server"_qs, 7), std::nullopt);
        // Any scope other than "host" is looked up among the server notes, so an unknown one finds
        // the note of server 2.
        QCOMPARE(service.noteFor(u"anything"_qs, 2), std::optional<QString>(u"c"_qs));
        // Id 7 has a note as a host, and hasNote looks at server notes alone.
        QVERIFY(!service.hasNote(7));

        // A failed sync leaves the cache; a good one replaces both maps, notes as sent.
        env.script(u"notes"_qs, refusalBody("busy"));
        QCOMPARE(listOutcome(service.syncFromServer()), u"false"_qs);
        QCOMPARE(notesText(service.getNotes()), u"s2=c h7=rack A"_qs);
        env.script(
            u"notes"_qs, js("{'status':'ok','notes':{'server':{'5':' s '},'host':{'8':'h'}}}"));
        QCOMPARE(listOutcome(service.syncFromServer()), u"true"_qs);
        // The blanks around "s" survive: a synced note is taken as sent, while setNote trims what
        // the user typed.
        QCOMPARE(notesText(service.getNotes()), u"s5= s  h8=h"_qs);
        QCOMPARE(env.prefs().getString(u"marketplace_notes_cache"_qs),
            std::optional<QString>(jsText("{'server':{'5':' s '},'host':{'8':'h'}}")));
    }

    // A note written or deleted while the notes were on their way outlives their answer; the
    // others are the service's.
    void notesWrittenDuringASyncOutliveIt()
    {
        ListServicesEnv env;
        env.script(u"set_note"_qs, okBody).held();
        env.script(u"delete_note"_qs, okBody);
        env.prefs().setString(u"marketplace_notes_cache"_qs,
            jsText("{'server':{'1':'a','2':'b','3':'c'},'host':{}}"));
        MarketplaceNotesService service(env.stores.prefs);
        // The answer still holds the state from before the two edits below: the old text for 1 and
        // the note of 2.
        env.script(u"notes"_qs,
               js("{'status':'ok','notes':{'server':{'1':'old','2':'b','3':'c','4':'d'},"
                  "'host':{'7':'h'}}}"))
            .held();

        const auto synced = startBool(service.syncFromServer());
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/notes"_qs, 1));
        // Started but not finished, as its answer is held. The task is kept so that it can be
        // awaited after the sync.
        auto written = service.setNote(1, u"new"_qs);
        // This deletion is completed while the sync is still waiting, so both a pending and a
        // settled edit are covered.
        runTask(service.deleteNote(2));
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/set_note"_qs, 1));
        // The two held requests are the sync and the edit of note 1.
        QCOMPARE(env.fake.releaseHeld(), 2);
        QTRY_VERIFY(synced->done);
        runTask(std::move(written));
        QCOMPARE(synced->value, std::optional<bool>(true));
        // Notes 1 and 2 follow the local edits, so 1 is "new" and 2 is absent; 3, 4 and the host
        // note come from the answer.
        QCOMPARE(notesText(service.getNotes()), u"s1=new s3=c s4=d h7=h"_qs);
    }

    void unreadableNotesCache_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << u"{'server'"_qs;
        QTest::newRow("a list") << jsText("[{'server':{'1':'a'}}]");
        // The outer object is fine here, but neither scope holds an object, and both then read as
        // empty.
        QTest::newRow("scopes not objects") << jsText("{'server':['a'],'host':'b'}");
    }
    void unreadableNotesCache()
    {
        QFETCH(QString, stored);
        ListServicesEnv env;
        env.script(u"set_note"_qs, okBody);
        env.prefs().setString(u"marketplace_notes_cache"_qs, stored);
        MarketplaceNotesService service(env.stores.prefs);
        QCOMPARE(notesText(service.getNotes()), QString());
        // The next write replaces the unreadable text. It writes both scopes, so an empty host map
        // is stored as {} and not left out.
        runTask(service.setNote(4, u"n"_qs));
        QCOMPARE(env.prefs().getString(u"marketplace_notes_cache"_qs),
            std::optional<QString>(jsText("{'server':{'4':'n'},'host':{}}")));
    }

    // ---- group lists ----

    void decodeGroupList_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("items");
        // Entries that do not parse, or are no object, are skipped one by one and do not spoil
        // their neighbours.
        QTest::newRow("valid, not JSON, a list") << QStringList {
            jsText("{'rigId':'42','reason':'slow'}"), u"{rigId"_qs, jsText("['42']")
        } << u"\"42\"/\"slow\""_qs;
        QTest::newRow("scalars and empty text")
            << QStringList { u"5"_qs, jsText("'x'"), u"null"_qs, QString() } << QString();
        // A member that is absent gives "none", while one that is JSON null gives "null". A
        // numeric id is kept as a number, and the extra member is ignored.
        QTest::newRow("members missing, extra, or not text")
            << QStringList { jsText("{'reason':'r'}"), jsText("{'rigId':42,'extra':1}"),
                   jsText("{'rigId':null,'reason':null}") }
            << u"none/\"r\" 42/none null/null"_qs;
    }
    void decodeGroupList()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, items);
        QStringList parts;
        for (const GroupListItem& item : decodeAndMapGroupList(stored)) {
            // Serializing keeps the type visible: the text "42" shows its quotes and the number 42
            // does not.
            const auto text = [](const std::optional<json::Value>& value) {
                return value ? QString::fromUtf8(json::serialize(*value)) : u"none"_qs;
            };
            parts.append(text(item.rigId) + u'/' + text(item.reason));
        }
        QCOMPARE(parts.join(u' '), items);
    }

    void watchAndBlockLists()
    {
        ListServicesEnv env;
        GroupListService service(env.stores.prefs);
        QCOMPARE(listOutcome(service.addToWatchlist(u"42"_qs, u"cheap"_qs)), u"true"_qs);
        // The id alone decides whether an item is already listed. The second reason is dropped and
        // the first one stays in the store.
        QCOMPARE(listOutcome(service.addToWatchlist(u"42"_qs, u"again"_qs)), u"false"_qs);
        QCOMPARE(service.getWatchlist().size(), 1);
        QCOMPARE(
            env.stored(u"watchlist"_qs), QStringList { jsText("{'rigId':'42','reason':'cheap'}") });
        QVERIFY(service.isInWatchlist(u"42"_qs));
        // Ids are compared as text, so a leading zero makes a different id.
        QVERIFY(!service.isInWatchlist(u"042"_qs));
        // The two lists are independent.
        QVERIFY(!service.isInBlacklist(u"42"_qs));
        QCOMPARE(listOutcome(service.addToBlacklist(u"42"_qs, QString())), u"true"_qs);
        QCOMPARE(env.stored(u"blacklist"_qs), QStringList { jsText("{'rigId':'42','reason':''}") });

        // Removing rewrites the list from what reads: unreadable items and extra members go, a
        // number never equals a text.
        env.prefs().setStringList(u"watchlist"_qs,
            { jsText("{'rigId':'1','reason':'a','x':1}"), u"garbage"_qs, jsText("[1]"),
                jsText("{'reason':'r'}"), jsText("{'rigId':7,'reason':'n'}") });
        // The stored id is the number 7, which does not match the text "7".
        QVERIFY(!service.isInWatchlist(u"7"_qs));
        // No item has this id, but the list is rewritten all the same: the two entries that are no
        // objects and the member "x" go, and a missing id is written as null.
        runTask(service.removeFromWatchlist(u"99"_qs));
        QCOMPARE(env.stored(u"watchlist"_qs),
            (QStringList { jsText("{'rigId':'1','reason':'a'}"),
                jsText("{'rigId':null,'reason':'r'}"), jsText("{'rigId':7,'reason':'n'}") }));
        runTask(service.removeFromWatchlist(u"1"_qs));
        QCOMPARE(service.getWatchlist().size(), 2);
        // The numeric 7 does not count as the same id, so the text "7" is added next to it and the
        // size goes from 2 to 3.
        QCOMPARE(listOutcome(service.addToWatchlist(u"7"_qs, QString())), u"true"_qs);
        QCOMPARE(service.getWatchlist().size(), 3);
        QCOMPARE(service.getBlacklist().size(), 1);
    }

    // ---- clearing and the parsed copies ----

    // The per-user wipe clears through fresh instances: long-lived ones see it at once, and
    // they see any other change of the store at once too.
    void everyInstanceSeesEveryChange()
    {
        ListServicesEnv env;
        env.script(u"favourite_server"_qs, okBody);
        env.script(u"pin_server"_qs, okBody);
        env.script(u"blacklist_server"_qs, okBody);
        env.script(u"set_note"_qs, okBody);
        // These instances exist before any change is made and are kept to the end, so a parsed
        // copy they failed to refresh would show.
        FavoritesService favourites(env.stores.prefs);
        MarketplacePinsService pins(env.stores.prefs);
        MarketplaceNotesService notes(env.stores.prefs);
        GroupListService groups(env.stores.prefs);
        // A key that belongs to none of the services, to prove that clearing removes their own
        // keys and nothing else.
        env.prefs().setString(u"search_history"_qs, u"keep"_qs);

        // Changes made through other instances, and straight in the store.
        runTask(FavoritesService(env.stores.prefs).toggleFavorite(1));
        // The temporary service lives until runTask has returned, and the price reaches the
        // long-lived instance through the store alone.
        runTask(FavoritesService(env.stores.prefs).recordPrice(1, 3));
        runTask(MarketplacePinsService(env.stores.prefs).togglePin(2));
        runTask(MarketplaceNotesService(env.stores.prefs).setNote(3, u"n"_qs));
        runTask(GroupListService(env.stores.prefs).toggleServerBlacklist(4));
        runTask(GroupListService(env.stores.prefs).addToWatchlist(u"5"_qs, QString()));
        QVERIFY(favourites.isFavorite(1) && pins.isPinned(2) && notes.hasNote(3)
            && groups.isServerBlacklisted(4) && groups.isInWatchlist(u"5"_qs));
        QCOMPARE(favourites.getLastPrice(1), std::optional<double>(3));
        // This write goes past every service, so the pins instance has to notice the change in the
        // store itself.
        env.prefs().setStringList(u"marketplace_pins"_qs, { u"2"_qs, u"6"_qs });
        QCOMPARE(sortedIds(pins.getPinnedIds()), u"2,6"_qs);

        // Four separate clears are needed. Together they have to cover the id lists, the price
        // history, the notes and the watchlist, as the key check at the end shows.
        runTask(GroupListService(env.stores.prefs).clear());
        runTask(FavoritesService(env.stores.prefs).clear());
        runTask(MarketplacePinsService(env.stores.prefs).clear());
        runTask(MarketplaceNotesService(env.stores.prefs).clear());
        QVERIFY(favourites.getFavoriteIds().isEmpty());
        QVERIFY(!favourites.isFavorite(1));
        QCOMPARE(favourites.getLastPrice(1), std::nullopt);
        QVERIFY(pins.getPinnedIds().isEmpty());
        QVERIFY(!notes.hasNote(3));
        QVERIFY(groups.getMarketplaceBlacklist().isEmpty());
        QVERIFY(groups.getWatchlist().isEmpty());
        // The keys themselves are gone, not merely emptied, and the foreign entry is the one left.
        QCOMPARE(env.prefs().keys(), QStringList { u"search_history"_qs });
    }

    // The marketplace and the detail page drop their block-list instance with the page; a call
    // still running then must not touch it.
    void instanceDroppedWhileACallRuns()
    {
        ListServicesEnv env;
        // One call will be accepted and two refused, so both the confirming and the undoing path
        // run without their service object.
        env.script(u"blacklist_server"_qs, okBody).held();
        env.script(u"pin_server"_qs, refusalBody("pin_limit_reached")).held();
        env.script(u"set_note"_qs, refusalBody("note_limit_reached")).held();
        auto groups = std::make_unique<GroupListService>(env.stores.prefs);
        auto pins = std::make_unique<MarketplacePinsService>(env.stores.prefs);
        auto notes = std::make_unique<MarketplaceNotesService>(env.stores.prefs);
        const auto blocked = startBool(groups->toggleServerBlacklist(1));
        const auto pinned = startBool(pins->togglePin(2));
        const auto noted = startTask(notes->setNote(3, u"n"_qs));
        // All three requests must have arrived before the instances go; otherwise the release
        // below could miss one of them.
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/set_note"_qs, 1));
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/pin_server"_qs, 1));
        QVERIFY(env.fake.waitForRequests(u"/webapi/marketplace/blacklist_server"_qs, 1));
        // The calls are suspended at this point and have to finish with what they hold themselves,
        // since touching the destroyed object would be undefined behaviour.
        groups.reset();
        pins.reset();
        notes.reset();
        env.fake.releaseHeld();
        QTRY_VERIFY(blocked->done && pinned->done && noted->done);
        QCOMPARE(blocked->value, std::optional<bool>(true));
        QCOMPARE(exceptionText(pinned->error), u"api:pin_limit_reached"_qs);
        QCOMPARE(exceptionText(noted->error), u"api:note_limit_reached"_qs);
        // The accepted entry stays, and the refused pin and note are undone in the store although
        // nobody owns those calls any more.
        QCOMPARE(env.stored(u"marketplace_blacklist"_qs), QStringList { u"1"_qs });
        // The pins key holds an empty list here and is not missing, as stored would otherwise give
        // its marker.
        QCOMPARE(env.stored(u"marketplace_pins"_qs), QStringList {});
        QVERIFY(!MarketplaceNotesService(env.stores.prefs).hasNote(3));
    }
};

// Provides main with a core application and no GUI, which is enough for the event loop these tests
// run on. The moc output is included after it because the Q_OBJECT class is declared in a source
// file.
QTEST_GUILESS_MAIN(TestListServices)
#include "test_list_services.moc"
