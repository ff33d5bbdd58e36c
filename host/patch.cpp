// Reading patch files.
#include "host/patch.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace host {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw PatchError(file.string() + ": " + what);
}

std::filesystem::path resolve(const std::filesystem::path& folder, const std::string& path) {
    const std::filesystem::path p(path);
    return p.is_absolute() ? p : folder / p;
}

bool isSampleTime(const nlohmann::json& v) {
    return v.is_number_integer() && v.get<std::int64_t>() >= 0;
}

ViewSpec parseView(const std::filesystem::path& file, const std::string& module,
                   const nlohmann::json& declared) {
    const std::string item = "view of '" + module + "'";
    ViewSpec view{module, {}, 400, 300, {}};
    const nlohmann::json& path =
        declared.is_object() && declared.contains("file") ? declared["file"] : declared;
    if (!path.is_string() || path.get<std::string>().empty())
        fail(file, item + " must be a PNG file path or an object with \"file\"");
    view.file = resolve(file.has_parent_path() ? file.parent_path() : ".", path.get<std::string>());
    if (!declared.is_object())
        return view;
    for (const auto& [key, value] : declared.items()) {
        if (key == "width" || key == "height") {
            if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
                value.get<std::int64_t>() > kMaxViewSide)
                fail(file, item + ": \"" + key + "\" must be a whole number of pixels from 1 to " +
                               std::to_string(kMaxViewSide));
            (key == "width" ? view.width : view.height) = value.get<int>();
        } else if (key == "at") {
            if (!value.is_array() || value.empty())
                fail(file, item + ": \"at\" must be a list of sample times");
            for (const auto& t : value) {
                if (!isSampleTime(t))
                    fail(file, item + ": each \"at\" time must be a sample, 0 or more");
                view.at.push_back(t.get<std::int64_t>());
            }
            std::sort(view.at.begin(), view.at.end());
            view.at.erase(std::unique(view.at.begin(), view.at.end()), view.at.end());
        } else if (key != "file") {
            fail(file, item + ": unknown key '" + key + "'");
        }
    }
    return view;
}

PointerSpec parsePointer(const std::filesystem::path& file, const nlohmann::json& e) {
    const std::string shape =
        "each pointer event needs \"at\" (a sample, 0 or more), \"module\", \"kind\" (\"down\", "
        "\"move\" or \"up\"), \"x\" and \"y\", and may have integer \"flags\"";
    if (!e.is_object() || !e.contains("at") || !isSampleTime(e["at"]) || !e.contains("module") ||
        !e["module"].is_string() || !e.contains("kind") || !e["kind"].is_string() ||
        !e.contains("x") || !e["x"].is_number() || !e.contains("y") || !e["y"].is_number() ||
        (e.contains("flags") && !e["flags"].is_number_integer()))
        fail(file, shape);
    for (const auto& [key, value] : e.items())
        if (key != "at" && key != "module" && key != "kind" && key != "x" && key != "y" &&
            key != "flags")
            fail(file, shape + "; unknown key '" + key + "'");
    PointerSpec p;
    p.at = e["at"].get<std::int64_t>();
    p.module = e["module"].get<std::string>();
    const std::string kind = e["kind"].get<std::string>();
    if (kind == "down")
        p.kind = PointerKind::down;
    else if (kind == "move")
        p.kind = PointerKind::move;
    else if (kind == "up")
        p.kind = PointerKind::up;
    else
        fail(file, shape);
    const double x = e["x"].get<double>();
    const double y = e["y"].get<double>();
    if (!(std::fabs(x) <= 1e6) || !(std::fabs(y) <= 1e6))
        fail(file, "pointer x and y must lie within 1000000 pixels of the view");
    p.x = static_cast<float>(x);
    p.y = static_cast<float>(y);
    if (e.contains("flags")) {
        const std::int64_t flags = e["flags"].get<std::int64_t>();
        if (flags < std::numeric_limits<std::int32_t>::min() ||
            flags > std::numeric_limits<std::int32_t>::max())
            fail(file, "pointer flags must fit 32 bits");
        p.flags = static_cast<std::int32_t>(flags);
    }
    return p;
}

} // namespace

void setViewFile(Patch& patch, const std::string& module, const std::filesystem::path& file) {
    for (ViewSpec& v : patch.views)
        if (v.module == module) {
            v.file = file;
            return;
        }
    patch.views.push_back({module, file, 400, 300, {}});
}

Patch loadPatch(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        throw PatchError(file.string() + ": cannot open the patch file");
    nlohmann::json doc;
    try {
        in >> doc;
    } catch (const nlohmann::json::exception& e) {
        fail(file, std::string("not valid JSON: ") + e.what());
    }
    return parsePatch(doc, file);
}

Patch parsePatch(const nlohmann::json& doc, const std::filesystem::path& file) {
    Patch patch;
    patch.file = file;
    patch.folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (!doc.is_object())
        fail(file, "the patch must be a JSON object");
    try {
        for (const auto& [key, value] : doc.items()) {
            if (key == "sampleRate") {
                if (!value.is_number() || !(value.get<double>() >= 1.0) ||
                    value.get<double>() > 1e6)
                    fail(file, "sampleRate must be a number from 1 to 1000000");
                patch.sampleRate = value.get<double>();
            } else if (key == "blockSize") {
                if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
                    value.get<std::int64_t>() > 65536)
                    fail(file, "blockSize must be a whole number from 1 to 65536");
                patch.blockSize = value.get<int>();
            } else if (key == "length") {
                if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                    value.get<std::int64_t>() > kMaxLength)
                    fail(file, "length must be a whole number of samples from 0 to " +
                                   std::to_string(kMaxLength));
                patch.length = value.get<std::int64_t>();
            } else if (key == "inputs") {
                for (const auto& [name, declared] : value.items()) {
                    InputSpec input{name, {}, {}};
                    if (declared.is_string())
                        input.file = resolve(patch.folder, declared.get<std::string>());
                    else if (declared.is_object() && declared.contains("signal"))
                        input.signal = declared;
                    else
                        fail(file, "input '" + name +
                                       "' must be a file path or a {\"signal\": ...} object");
                    patch.inputs.push_back(std::move(input));
                }
            } else if (key == "outputs") {
                for (const auto& [name, path] : value.items()) {
                    if (!path.is_string())
                        fail(file, "output '" + name + "' must be a file path");
                    patch.outputs.emplace_back(name,
                                               resolve(patch.folder, path.get<std::string>()));
                }
            } else if (key == "modules") {
                for (const auto& [name, declared] : value.items()) {
                    if (!declared.is_object() || !declared.contains("type") ||
                        !declared["type"].is_string())
                        fail(file, "module '" + name + "' needs a \"type\" such as \"KWZ_Amp\"");
                    if (name.find('.') != std::string::npos)
                        fail(file, "module name '" + name + "' must not contain '.'");
                    ModuleSpec m{name, declared["type"].get<std::string>(), {}, 0};
                    if (declared.contains("pins")) {
                        if (!declared["pins"].is_object())
                            fail(file, "module '" + name + "': \"pins\" must be an object");
                        for (const auto& [pin, v] : declared["pins"].items())
                            m.pins.emplace_back(pin, v);
                    }
                    if (declared.contains("inputs")) {
                        if (!declared["inputs"].is_number_integer() ||
                            declared["inputs"].get<std::int64_t>() < 0 ||
                            declared["inputs"].get<std::int64_t>() > 256)
                            fail(file,
                                 "module '" + name + "': \"inputs\" must be a count from 0 to 256");
                        m.inputs = declared["inputs"].get<int>();
                    }
                    patch.modules.push_back(std::move(m));
                }
            } else if (key == "wires") {
                for (const auto& w : value) {
                    if (!w.is_array() || w.size() != 2 || !w[0].is_string() || !w[1].is_string())
                        fail(file, "each wire must be [\"from\", \"to\"]");
                    patch.wires.emplace_back(w[0].get<std::string>(), w[1].get<std::string>());
                }
            } else if (key == "events") {
                for (const auto& e : value) {
                    if (!e.is_object() || !e.contains("at") || !e["at"].is_number_integer() ||
                        e["at"].get<std::int64_t>() < 0 || !e.contains("pin") ||
                        !e["pin"].is_string() || !e.contains("value"))
                        fail(
                            file,
                            "each event needs \"at\" (a sample, 0 or more), \"pin\" and \"value\"");
                    patch.events.push_back(
                        {e["at"].get<std::int64_t>(), e["pin"].get<std::string>(), e["value"]});
                }
            } else if (key == "taps") {
                for (const auto& [pin, path] : value.items()) {
                    if (!path.is_string())
                        fail(file, "tap '" + pin + "' must be a file path");
                    patch.taps.emplace_back(pin, resolve(patch.folder, path.get<std::string>()));
                }
            } else if (key == "views") {
                if (!value.is_object())
                    fail(file, "\"views\" must map module names to PNG files");
                for (const auto& [module, declared] : value.items())
                    patch.views.push_back(parseView(file, module, declared));
            } else if (key == "pointer") {
                if (!value.is_array())
                    fail(file, "\"pointer\" must be a list of pointer events");
                for (const auto& e : value)
                    patch.pointer.push_back(parsePointer(file, e));
            } else if (key == "comment" || key == "description") {
            } else {
                fail(file, "unknown key '" + key + "'");
            }
        }
    } catch (const nlohmann::json::exception& e) {
        fail(file, e.what());
    }
    return patch;
}

} // namespace host
