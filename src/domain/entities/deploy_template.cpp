/*
 * Describes what can be deployed: a built-in catalogue, templates saved in the account, and the
 * rules both can be checked against. fromUserTemplate turns a JSON entry into a DeployTemplate,
 * and validate reports the first rule a template breaks. resolveDeploySecrets fills the known
 * password variables with fresh values, which the catalogue leaves blank. The random helpers draw
 * bytes from a SecureByteSource handed in by the caller; systemByteSource supplies the one backed
 * by the operating system.
 */
#include "domain/entities/deploy_template.h"

#include "platform/json.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace bj = boost::json;

namespace {

// Whole-text patterns: \A and \z, so that a trailing line break fails.
const QRegularExpression& imageRefPattern()
{
    // Reads, in order: an optional registry host with optional port and a slash, lower-case path
    // parts split by slashes, an optional tag after a colon, and an optional sha256 digest of 64
    // hexadecimal digits. "mexalhub/jupyter:ubuntu24.04-v2" is a path and a tag; "Ollama" fails
    // for its capital. The pattern is built once, on first use.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\A(?:(?:[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?(?:\.[a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?)*)(?::[0-9]+)?/)?[a-z0-9]+(?:[._-][a-z0-9]+)*(?:/[a-z0-9]+(?:[._-][a-z0-9]+)*)*(?::[a-zA-Z0-9_][a-zA-Z0-9._-]*)?(?:@sha256:[a-f0-9]{64})?\z)"));
    return pattern;
}

const QRegularExpression& envKeyPattern()
{
    // Capitals, digits and underscores, with no digit in front: "HF_HOME2" passes, "2HOME" and
    // "home" fail.
    static const QRegularExpression pattern(QStringLiteral(R"(\A[A-Z_][A-Z0-9_]*\z)"));
    return pattern;
}

// U+0000 to U+0008, U+000E to U+001F and U+007F.
bool hasControlChar(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The gap from 0x09 to 0x0d is left open, so tabs and line breaks pass and a value or
        // command may span several lines.
        if (u <= 0x08 || (u >= 0x0e && u <= 0x1f) || u == 0x7f)
            return true;
    }
    return false;
}

// Optional sign, blanks around, "0x" for hexadecimal.
std::optional<qint64> readInteger(const QString& key)
{
    QStringView text = QStringView(key).trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    int base = 10;
    // The prefix counts only with something after it. A bare "0x" stays decimal and then fails at
    // the "x". "0x16" is read as 22.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        // digitValue also knows the digits of other scripts, so only ASCII characters are asked;
        // the rest get -1 and are refused below.
        const int digit = c.unicode() < 128 ? QChar(c).digitValue() : -1;
        int d = digit;
        // In base 16 the letters replace the -1 from above with 10 to 15. In base 10 they keep it,
        // so "8a" is refused as a whole and not read as 8.
        if (base == 16) {
            const char16_t u = c.unicode();
            if (u >= u'a' && u <= u'f')
                d = u - u'a' + 10;
            else if (u >= u'A' && u <= u'F')
                d = u - u'A' + 10;
        }
        if (d < 0 || d >= base)
            return std::nullopt;
        // Anything past the port range stays past it without overflowing.
        value = std::min<qint64>(value * base + d, 1'000'000);
    }
    // A long run of nines reaches the cap of 1,000,000 at the seventh digit and stays there, still
    // beyond 65535. A negative number is returned as such, and it is for the caller to refuse it.
    return negative ? -value : value;
}

// The variables whose values are generated at deployment, compared exactly. A template that leaves
// another variable blank for a password needs its name added here, or it stays blank.
const QStringList& deploySecretKeys()
{
    static const QStringList keys { QStringLiteral("JUPYTER_TOKEN"),
        QStringLiteral("WEBUI_PASSWORD"), QStringLiteral("SSH_PASSWORD") };
    return keys;
}

QString quoted(const QString& text) { return u'"' + text + u'"'; }

} // namespace

// bounded(256) excludes its limit, so the result spans 0 to 255 and fits the byte. Taking the
// source as a function lets a caller pass a fixed sequence to get repeatable output.
SecureByteSource systemByteSource()
{
    return [] { return static_cast<quint8>(QRandomGenerator::system()->bounded(256)); };
}

QString newIdempotencyKey(const SecureByteSource& bytes)
{
    QString key;
    key.reserve(32);
    // 16 bytes give 32 hexadecimal digits. Padding to two places keeps that length fixed: 7
    // becomes "07".
    for (int i = 0; i < 16; ++i)
        key += QStringLiteral("%1").arg(bytes(), 2, 16, QLatin1Char('0'));
    return key;
}

QString generateDeployPassword(const SecureByteSource& bytes)
{
    static const QString alphabet
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString password;
    password.reserve(18);
    // Loops until 18 characters are accepted, since refused bytes add none. A source that gives
    // nothing below 248 would keep it running without end.
    while (password.size() < 18) {
        const quint8 byte = bytes();
        // 248 is 4 times 62, so the bytes below it cover the alphabet evenly. Keeping 248 to 255
        // would make the first eight letters more likely, as 248 % 62 is 0 and 255 % 62 is 7.
        if (byte >= 248)
            continue;
        password += alphabet.at(byte % 62);
    }
    return password;
}

// Returns the text of the first problem found, or nothing when the template passes. The checks run
// from image to ports, variables and command, so later problems show only once earlier ones are
// gone. Lengths are counted in UTF-16 units, not bytes.
std::optional<QString> DeployTemplate::validate() const
{
    // The length is tested first, so the pattern below runs on at most 128 characters.
    if (image.isEmpty() || image.size() > 128)
        return QStringLiteral("Template image is missing or too long");
    if (!imageRefPattern().match(image).hasMatch())
        return QStringLiteral("Template image reference is invalid");
    if (ports.size() > 5)
        return QStringLiteral("Template has too many ports (max 5)");
    for (const auto& [port, protocol] : ports) {
        const std::optional<qint64> number = readInteger(port);
        // The number is judged by value and not by spelling: "0x16" and " +22 " pass as port 22,
        // while "0", "-1" and "65536" fail.
        if (!number || *number < 1 || *number > 65535)
            return QStringLiteral("Template port %1 is invalid").arg(quoted(port));
        // Case is ignored for the comparison only; the message quotes the protocol as it was
        // written.
        const QString lower = protocol.toLower();
        if (lower != QStringLiteral("tcp") && lower != QStringLiteral("http"))
            return QStringLiteral("Template port protocol %1 is invalid").arg(quoted(protocol));
    }
    // Sums names and values over all variables. The total limit can bite where each variable
    // passes: eight values of 1536 make 12288, and their names then push the sum over it.
    qsizetype total = 0;
    for (const auto& [key, value] : env) {
        if (key.size() > 128 || !envKeyPattern().match(key).hasMatch())
            return QStringLiteral("Template env key %1 is invalid").arg(quoted(key));
        if (value.size() > 1536)
            return QStringLiteral("Template env value for %1 is too long").arg(quoted(key));
        if (hasControlChar(value))
            return QStringLiteral("Template env value for %1 contains invalid characters")
                .arg(quoted(key));
        total += key.size() + value.size();
    }
    if (total > 12288)
        return QStringLiteral("Template environment variables are too long");
    // An empty command is allowed and skips both checks.
    if (!command.isEmpty()) {
        if (command.size() > 16384)
            return QStringLiteral("Template command is too long");
        if (hasControlChar(command))
            return QStringLiteral("Template command contains invalid characters");
    }
    return std::nullopt;
}

std::pair<TextPairs, TextPairs> DeployTemplate::resolveDeploySecrets(
    const TextPairs& env, const SecureByteSource& bytes)
{
    // Works on a copy, so the caller's list keeps its blank or old values and can be resolved
    // again with new passwords. Order and other variables carry over unchanged.
    TextPairs resolved = env;
    TextPairs secrets;
    for (auto& [key, value] : resolved) {
        if (!deploySecretKeys().contains(key))
            continue;
        // The value is replaced even when the template already had one. The binding refers into
        // `resolved`, so this assignment changes the returned list.
        value = generateDeployPassword(bytes);
        // Records the same password under its variable name, so the caller can show exactly what
        // was deployed. The second list is empty when no known variable occurs.
        secrets.append({ key, value });
    }
    return { resolved, secrets };
}

DeployTemplate DeployTemplate::fromUserTemplate(const bj::object& entry, const QString& position)
{
    std::optional<DeployTemplateData> data = DeployTemplateData::fromUserTemplate(entry);
    // A part of the wrong kind stops the conversion with an exception, so callers that read a list
    // must catch it for each entry to keep the others.
    if (!data)
        throw TemplateTypeError(QStringLiteral("template entry has a part of the wrong kind"));
    // The name is read again from the raw entry to keep it as the account has it. It stays unset
    // when missing or not a text, and a blank name is kept although it does not count as named.
    const bj::value* rawName = entry.if_contains("name");
    std::optional<QString> accountName;
    if (rawName && rawName->is_string())
        accountName = json::toQString(rawName->get_string());
    // Trimming serves this test only. An unnamed entry at position "3" gets the id
    // "user:untitled-3"; the "user:" prefix sets these ids apart from the built-in ones.
    const bool named = accountName && !accountName->trimmed().isEmpty();
    return DeployTemplate {
        .id
        = QStringLiteral("user:") + (named ? data->name : QStringLiteral("untitled-") + position),
        .name = data->name,
        .subtitle = QStringLiteral("My template"),
        .description = data->image,
        .icon = QStringLiteral("bookmark-check"),
        .color = 0xFFFF4500,
        .image = data->image,
        .ports = data->ports,
        .env = data->env,
        .command = data->command,
        .tags = { QStringLiteral("My template") },
        .minVramGb = 0,
        .isCustom = false,
        .accountName = accountName,
    };
}

// The catalogue names only the fields that differ from the defaults; g++ 12 warns about every
// designated initializer that leaves a defaulted field out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const QList<DeployTemplate>& DeployTemplate::builtIns()
{
    // The list is built by the first call and shared by later ones, so the returned reference
    // stays valid and no caller can change the entries.
    static const QList<DeployTemplate> templates = [] {
        const auto port = [](const char* number, const char* protocol) {
            return std::pair { QString::fromLatin1(number), QString::fromLatin1(protocol) };
        };
        // One variable with an empty value, left for resolveDeploySecrets to fill. The names used
        // below, JUPYTER_TOKEN and WEBUI_PASSWORD, are both in deploySecretKeys.
        const auto blank = [](const char* key) {
            return TextPairs { { QString::fromLatin1(key), QString() } };
        };
        // Shared by ComfyUI and Jupyter Lab, so a new tag here moves both.
        const QString jupyterImage = QStringLiteral("mexalhub/jupyter:ubuntu24.04-v2");
        // Designated initializers must follow the order in which the fields are declared. The
        // ComfyUI command is a single chain joined by &&, so a failed step stops it before the UI
        // starts. The last entry names no image and is the one with isCustom set.
        return QList<DeployTemplate> {
            { .id = QStringLiteral("ollama"),
                .name = QStringLiteral("Ollama"),
                .subtitle = QStringLiteral("LLM inference server"),
                .description = QStringLiteral(
                    "Deploy Ollama for running large language models like Llama 3, Mistral, and "
                    "more. Serves the Ollama REST API on port 11434 (no built-in web UI and no API "
                    "authentication) \u2014 pull and run models over the API or via SSH."),
                .icon = QStringLiteral("bot"),
                .color = 0xFF6366F1,
                .image = QStringLiteral("ollama/ollama"),
                .ports = { port("11434", "http"), port("22", "tcp") },
                .tags
                = { QStringLiteral("AI"), QStringLiteral("LLM"), QStringLiteral("Inference") },
                .minVramGb = 8 },
            { .id = QStringLiteral("comfyui"),
                .name = QStringLiteral("ComfyUI"),
                .subtitle = QStringLiteral("AI image generation (builds on first start)"),
                .description = QStringLiteral(
                    "Node-based Stable Diffusion interface for creating AI art. Supports SDXL, "
                    "ControlNet, LoRA, and custom workflows. Installs from source on the Jupyter "
                    "base image, so the UI on port 8188 becomes reachable only after the build "
                    "finishes (several minutes). The UI has no built-in password \u2014 use SSH "
                    "access to monitor startup."),
                .icon = QStringLiteral("palette"),
                .color = 0xFFEC4899,
                .image = jupyterImage,
                .ports = { port("8188", "http"), port("22", "tcp") },
                .env = blank("JUPYTER_TOKEN"),
                .command = QStringLiteral(
                    "apt-get update && apt-get install -y git python3-pip && git clone "
                    "https://github.com/comfyanonymous/ComfyUI /workspace/ComfyUI && cd "
                    "/workspace/ComfyUI && pip install -r requirements.txt && python3 main.py "
                    "--listen 0.0.0.0 --port 8188"),
                .tags = { QStringLiteral("AI"), QStringLiteral("Image"),
                    QStringLiteral("Stable Diffusion") },
                .minVramGb = 8 },
            { .id = QStringLiteral("jupyter"),
                .name = QStringLiteral("Jupyter Lab"),
                .subtitle = QStringLiteral("Interactive notebooks"),
                .description = QStringLiteral(
                    "Full-featured Jupyter Lab environment with Python, CUDA support, and "
                    "pre-installed ML libraries. Perfect for research and development."),
                .icon = QStringLiteral("flask-conical"),
                .color = 0xFFF97316,
                .image = jupyterImage,
                .ports = { port("8888", "http"), port("22", "tcp") },
                .env = blank("JUPYTER_TOKEN"),
                .tags
                = { QStringLiteral("ML"), QStringLiteral("Notebook"), QStringLiteral("Python") },
                .minVramGb = 4 },
            { .id = QStringLiteral("vscode"),
                .name = QStringLiteral("VS Code Server"),
                .subtitle = QStringLiteral("Remote development"),
                .description = QStringLiteral(
                    "Code-server (VS Code in the browser) with full terminal access, extensions "
                    "support, and GPU-accelerated development environment."),
                .icon = QStringLiteral("code"),
                .color = 0xFF3B82F6,
                .image = QStringLiteral("mexalhub/ml-tools:0.1"),
                .ports = { port("80", "http"), port("22", "tcp") },
                .env = blank("WEBUI_PASSWORD"),
                .tags
                = { QStringLiteral("IDE"), QStringLiteral("Development"), QStringLiteral("Code") },
                .minVramGb = 2 },
            { .id = QStringLiteral("pytorch"),
                .name = QStringLiteral("PyTorch Training"),
                .subtitle = QStringLiteral("Deep learning framework"),
                .description = QStringLiteral(
                    "Pre-configured PyTorch environment with CUDA support, Jupyter, and common ML "
                    "libraries. Ready for training and fine-tuning models."),
                .icon = QStringLiteral("chart-spline"),
                .color = 0xFFEF4444,
                .image = QStringLiteral("mexalhub/torch:2.0.1"),
                .ports = { port("80", "http"), port("22", "tcp") },
                .env = blank("WEBUI_PASSWORD"),
                .tags
                = { QStringLiteral("ML"), QStringLiteral("Training"), QStringLiteral("PyTorch") },
                .minVramGb = 8 },
            { .id = QStringLiteral("stable-diffusion"),
                .name = QStringLiteral("Stable Diffusion"),
                .subtitle = QStringLiteral("AI image generation"),
                .description = QStringLiteral(
                    "Official MexalNet Stable Diffusion WebUI image \u2014 the most popular "
                    "interface for Stable Diffusion. Supports txt2img, img2img, inpainting, LoRA, "
                    "ControlNet, and extensions. Web UI on port 80, secured with a generated "
                    "password."),
                .icon = QStringLiteral("image"),
                .color = 0xFF10B981,
                .image = QStringLiteral("mexalhub/stable-diffusion-webui:latest"),
                .ports = { port("80", "http"), port("22", "tcp") },
                .env = blank("WEBUI_PASSWORD"),
                .tags = { QStringLiteral("AI"), QStringLiteral("Image"),
                    QStringLiteral("Stable Diffusion") },
                .minVramGb = 8 },
            { .id = QStringLiteral("text-generation"),
                .name = QStringLiteral("Text Generation WebUI"),
                .subtitle = QStringLiteral("Run any LLM with UI"),
                .description = QStringLiteral(
                    "Official MexalNet Textforge Text Generation WebUI for running GGUF, GPTQ, "
                    "AWQ, "
                    "and other LLM formats. Supports chat, notebook, and API modes with "
                    "extensions. Web UI on port 80, secured with a generated password."),
                .icon = QStringLiteral("message-square"),
                .color = 0xFF06B6D4,
                .image = QStringLiteral("mexalhub/textforge:1.5"),
                .ports = { port("80", "http"), port("22", "tcp") },
                .env = blank("WEBUI_PASSWORD"),
                .tags = { QStringLiteral("AI"), QStringLiteral("LLM"), QStringLiteral("Chat"),
                    QStringLiteral("GGUF") },
                .minVramGb = 8 },
            { .id = QStringLiteral("custom"),
                .name = QStringLiteral("Custom Docker"),
                .subtitle = QStringLiteral("Bring your own image"),
                .description = QStringLiteral(
                    "Deploy any Docker image with custom ports, environment variables, and "
                    "startup commands. Full flexibility for your workload."),
                .icon = QStringLiteral("layout-grid"),
                .color = 0xFF8B5CF6,
                .ports = { port("22", "tcp") },
                .tags = { QStringLiteral("Docker"), QStringLiteral("Custom") },
                .isCustom = true },
        };
    }();
    return templates;
}
#pragma GCC diagnostic pop
