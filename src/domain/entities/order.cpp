/*
 * Turns the loosely typed JSON of one rented order into an Order, and arranges a list of orders
 * for display. A numeric field passes through two stages: _num() reads a number or a numeric text,
 * keeping integers that fit 64 bits exact, then integerOf(), realOf() or orderAmount() narrows it
 * and decides what an unreadable one becomes. Text fields and "specs" are strict instead: a wrong
 * kind there throws OrderFormatException and no Order results. splitNewestFirst() works on orders
 * already read and looks at nothing but their ct and expired.
 */
#include "domain/entities/order.h"

#include "core/utils/money_amount.h"
#include "platform/json.h"
#include "platform/service_text.h"

#include <QStringView>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

namespace bj = boost::json;

namespace {

// A number as the order reader sees it: an integer kept exact, or a real.
using Num = std::variant<qint64, double>;

// "[+-]?(digits|0x hexdigits)" fitting 64 bits. Never octal: "010" is ten.
std::optional<qint64> parseInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    int base = 10;
    // At least one character must follow the prefix, so a bare "0x" stays in base 10 and is
    // refused at the "x". The sign is already gone here, which lets "-0x10" read as -16.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated negatively so that the lowest value fits.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (const QChar c : text) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // Tests for overflow before it happens, since signed overflow is undefined. With value at
        // -922337203685477580 in base 10, a next digit 8 still passes and lands on the lowest
        // value, while 9 gives the bound -922337203685477579 and is refused.
        if (value < (lowest + digit) / base)
            return std::nullopt;
        value = value * base - digit;
    }
    if (negative)
        return value;
    // The lowest value has no positive counterpart: "9223372036854775808" without a minus sign
    // does not fit and cannot be negated.
    if (value == lowest)
        return std::nullopt;
    return -value;
}

// A decimal real, or NaN and the infinities by name.
std::optional<double> parseReal(QStringView text)
{
    // The sign is stripped just to compare the names; the decimal parser below gets the whole text
    // with its sign.
    QStringView unsignedText = text;
    bool negative = false;
    if (!unsignedText.isEmpty() && (unsignedText.front() == u'+' || unsignedText.front() == u'-')) {
        negative = unsignedText.front() == u'-';
        unsignedText = unsignedText.mid(1);
    }
    if (unsignedText == u"NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (unsignedText == u"Infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    return json::parseDecimalNumber(text);
}

// Integer before real matters for texts: an id above 2^53 would lose its last digits as a double.
// A text that parseInteger() refuses, such as "1.5" or an integer too long for 64 bits, gets its
// second chance in parseReal(). Null, booleans, arrays and objects give no number.
std::optional<Num> _num(const bj::value* value)
{
    if (!value)
        return std::nullopt;
    switch (value->kind()) {
    case bj::kind::int64:
        return Num(value->get_int64());
    case bj::kind::uint64:
        if (const auto exact = json::strictInteger(*value))
            return Num(*exact);
        // Beyond the signed range the value is kept as an approximate real; whether that is usable
        // is left to the reader of the field.
        return Num(static_cast<double>(value->get_uint64()));
    case bj::kind::double_:
        return Num(value->get_double());
    case bj::kind::string: {
        const QString text = json::toQString(value->get_string()).trimmed();
        if (const auto integer = parseInteger(text))
            return Num(*integer);
        if (const auto real = parseReal(text))
            return Num(*real);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Truncated toward zero; a non-finite or out-of-range number is unreadable.
std::optional<qint64> integerOf(const std::optional<Num>& read)
{
    if (!read)
        return std::nullopt;
    if (const auto* integer = std::get_if<qint64>(&*read))
        return *integer;
    return json::truncated(std::get<double>(*read));
}

// A non-finite real is unreadable too: one NaN price would spoil every sum over the orders.
std::optional<double> realOf(const std::optional<Num>& read)
{
    if (!read)
        return std::nullopt;
    const double real = std::visit([](auto number) { return static_cast<double>(number); }, *read);
    if (!std::isfinite(real))
        return std::nullopt;
    return real;
}

// Missing or unreadable gives 0; a number that is no amount (infinite, negative, absurdly large)
// gives none: shown as a dash, never summed.
std::optional<double> orderAmount(const std::optional<Num>& read)
{
    if (!read)
        return 0.0;
    const double real = std::visit([](auto number) { return static_cast<double>(number); }, *read);
    return money::amountOf(real);
}

// Missing and unreadable both mean false. The text comparison is exact, without trimming or case
// folding, so "True" reads as false.
bool _bool(const bj::value* value)
{
    if (!value)
        return false;
    if (value->is_bool())
        return value->get_bool();
    if (const auto number = json::number(*value))
        return *number != 0;
    if (value->is_string()) {
        const bj::string& text = value->get_string();
        return text == "true" || text == "1";
    }
    return false;
}

// Elements without an exact text are dropped one by one, so a position in the result need not
// match the position in the reply.
QStringList _parseStringList(const bj::value* value)
{
    QStringList list;
    if (!value || !value->is_array())
        return list;
    // Addresses and ports: one cut for its length is a wrong one, and is left out.
    for (const bj::value& element : value->get_array()) {
        if (const std::optional<QString> text = json::exactText(element))
            list.append(*text);
    }
    return list;
}

// The service may send one text or a list of them; a single text becomes a list of one. An empty
// text falls through to the list reader, which gives an empty list because it is no array.
QStringList _parsePubCluster(const bj::value* value)
{
    if (value && value->is_string() && !value->get_string().empty())
        return json::isCut(value->get_string())
            ? QStringList()
            : QStringList { json::toQString(value->get_string()) };
    return _parseStringList(value);
}

// A missing field gives nullopt, which keeps it apart from an empty text. The key is passed along
// so that the exception can name the field.
std::optional<QString> orderText(const bj::object& json, const char* key)
{
    const bj::value* value = json::present(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw OrderFormatException(
            QStringLiteral("Order field \"%1\" is not a text").arg(QString::fromLatin1(key)));
    return json::toQString(value->get_string());
}

QString statusOf(std::optional<qint64> code)
{
    switch (code.value_or(-1)) {
    case 0:
        return QStringLiteral("Deploying");
    case 1:
        return QStringLiteral("Failed");
    case 2:
        return QStringLiteral("Deployed");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

// Numbers and flags fall back to a default, so one bad number does not cost the user the order.
// The calls to orderText() and the check of "specs" are what can reject it.
Order Order::fromJson(const bj::object& json)
{
    const auto field = [&json](const char* key) { return json.if_contains(key); };
    Order order;
    order.id = integerOf(_num(field("id"))).value_or(0);
    order.price = orderAmount(_num(field("price")));
    order.mrl = integerOf(_num(field("mrl"))).value_or(0);
    order.image = orderText(json, "image").value_or(QString());
    order.currency = orderText(json, "currency").value_or(QString());
    order.spend = orderAmount(_num(field("spend")));
    order.ct = integerOf(_num(field("ct"))).value_or(0);
    if (const bj::value* specs = json::present(json, "specs")) {
        if (!specs->is_object())
            throw OrderFormatException(QStringLiteral("Order field \"specs\" is not an object"));
        order.specs = specs->get_object();
    }
    order.si = integerOf(_num(field("si"))).value_or(0);
    order.myPastRating = realOf(_num(field("my_past_rating")));
    order.status = statusOf(integerOf(_num(field("mon_container"))));
    order.gigaspot = _bool(field("gigaspot"));
    order.spot = _bool(field("spot"));
    order.paused = _bool(field("paused"));
    order.online = _bool(field("online"));
    order.httpPub = orderText(json, "http_pub");
    order.tcpPorts = _parseStringList(field("tcp_ports"));
    order.autoLogin = orderText(json, "auto_login");
    order.pubCluster = _parsePubCluster(field("pub_cluster"));
    order.expired = _bool(field("expired"));
    return order;
}

// Taken by value because the orders are moved out of it. If the caller still shares the list, Qt
// detaches it at the first non-const access and copies every order, so a list that is no longer
// needed should be passed with std::move.
OrderLists splitNewestFirst(QList<Order> orders)
{
    std::vector<std::pair<qint64, qsizetype>> byTime;
    byTime.reserve(static_cast<std::size_t>(orders.size()));
    for (qsizetype i = 0; i < orders.size(); ++i)
        byTime.emplace_back(orders[i].ct, i);
    // Stable, so orders created in the same second keep the service's order. Times 5, 9, 9 at
    // indexes 0, 1, 2 come out as indexes 1, 2, 0.
    std::stable_sort(byTime.begin(), byTime.end(),
        [](const auto& a, const auto& b) { return a.first > b.first; });
    OrderLists lists;
    // Exact sizes: growing a list of thousands of orders by doubling copies them and leaves
    // the old blocks behind.
    const auto closed = std::count_if(
        orders.cbegin(), orders.cend(), [](const Order& order) { return order.expired; });
    lists.closed.reserve(closed);
    lists.active.reserve(orders.size() - closed);
    for (const auto& [ct, index] : byTime) {
        // Each index occurs once in byTime, so no order is read after it was moved from. The count
        // of expired orders above has to be taken before this loop for the same reason.
        Order& order = orders[index];
        (order.expired ? lists.closed : lists.active).append(std::move(order));
    }
    return lists;
}
