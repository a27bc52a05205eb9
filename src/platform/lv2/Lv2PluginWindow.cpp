/*
 * Hosts a plug-in's X11 UI and keeps its controls in step with an effect. A search of the lilv
 * world picks a UI, and open() then builds the Impl that backs the UI's callbacks and features
 * before instantiating it. Control values travel both ways: write() carries the UI's changes into
 * the effect, and idle() carries the effect's changes to the UI. Both record them in the shared
 * `sent` table, so a value is not echoed to the side it came from. Searching and opening run under
 * the world's lock.
 */
#include "Lv2PluginWindow.h"

#include "Lv2Effect.h"
#include "Lv2World.h"

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <suil/suil.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesk::lv2 {

namespace {

VeskError windowError(const QString& message)
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    error.message = message;
    return error;
}

// What a UI may require of us.
const std::set<std::string>& providedUiFeatures()
{
    static const std::set<std::string> features{LV2_URID__map, LV2_URID__unmap, LV2_UI__parent, LV2_UI__idleInterface,
        LV2_UI__resize, LV2_OPTIONS__options, LV2_UI__noUserResize, LV2_UI__fixedSize};
    return features;
}

// The handle is ignored because the map is process-wide, which is why Impl can leave it null.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    return Lv2World::shared().map(uri);
}

const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID urid)
{
    return Lv2World::shared().unmap(urid);
}

// Holds copies of the strings, because the lilv nodes they come from are freed before chooseUi()
// returns.
struct UiChoice {
    std::string pluginUri;
    std::string uiUri;
    std::string bundlePath;
    std::string binaryPath;
};

// Gives an empty string for a missing node or a URI that is not a file URI; chooseUi() then passes
// over that UI. The parsed path belongs to the caller and has to go back through lilv_free.
std::string localPath(const LilvNode* fileUri)
{
    if (!fileUri)
        return {};
    char* path = lilv_file_uri_parse(lilv_node_as_uri(fileUri), nullptr);
    std::string result = path ? path : "";
    lilv_free(path);
    return result;
}

// The plug-in's first X11 UI whose required features we provide. Caller
// holds the world's lock.
std::optional<UiChoice> chooseUi(const QString& pluginUri)
{
    LilvWorld* world = Lv2World::shared().world();
    LilvNode* uri = lilv_new_uri(world, pluginUri.toUtf8().constData());
    const LilvPlugin* plugin = uri ? lilv_plugins_get_by_uri(Lv2World::shared().plugins(), uri) : nullptr;
    lilv_node_free(uri);
    if (!plugin)
        return std::nullopt;
    LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
    LilvNode* requiredFeature = lilv_new_uri(world, LV2_CORE__requiredFeature);
    std::optional<UiChoice> chosen;
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH (uis, i, uis) {
        const LilvUI* ui = lilv_uis_get(uis, i);
        if (!lilv_ui_is_a(ui, x11))
            continue;
        // A UI's description may sit in a separate file that is not loaded with the bundle;
        // without this its required features could go unnoticed.
        lilv_world_load_resource(world, lilv_ui_get_uri(ui));
        LilvNodes* required = lilv_world_find_nodes(world, lilv_ui_get_uri(ui), requiredFeature, nullptr);
        // Stays true for a UI that requires nothing, as the loop then has no nodes to visit.
        bool provided = true;
        LILV_FOREACH (nodes, n, required) {
            const LilvNode* feature = lilv_nodes_get(required, n);
            if (!lilv_node_is_uri(feature) || !providedUiFeatures().count(lilv_node_as_uri(feature)))
                provided = false;
        }
        lilv_nodes_free(required);
        if (!provided)
            continue;
        UiChoice choice{lilv_node_as_uri(lilv_plugin_get_uri(plugin)), lilv_node_as_uri(lilv_ui_get_uri(ui)),
            localPath(lilv_ui_get_bundle_uri(ui)), localPath(lilv_ui_get_binary_uri(ui))};
        if (choice.bundlePath.empty() || choice.binaryPath.empty())
            continue;
        chosen = std::move(choice);
        break;
    }
    lilv_uis_free(uis);
    lilv_node_free(requiredFeature);
    lilv_node_free(x11);
    return chosen;
}

} // namespace

// The UI is given pointers to this object and to its members, so it must stay at one address while
// the instance lives. It is held by unique_ptr, and moving that pointer does not move the object.
struct Lv2PluginWindow::Impl {
    Lv2Effect* effect = nullptr;
    SuilHost* host = nullptr;
    SuilInstance* instance = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    std::vector<std::optional<float>> sent; // by port: the value the UI last heard of
    int width = 0;
    int height = 0;

    LV2_URID_Map map{nullptr, mapUri};
    LV2_URID_Unmap unmap{nullptr, unmapUri};
    LV2UI_Resize resize{this, &Impl::resizeRequested};
    float sampleRate = 0;
    std::vector<LV2_Options_Option> options;

    // The instance goes first because it was made from the host and calls back through it. Either
    // can be null when open() gives up halfway.
    ~Impl()
    {
        if (instance)
            suil_instance_free(instance);
        if (host)
            suil_host_free(host);
    }

    // Only records the size, for the owner to read later. The handle is the Impl and not the
    // window, since a UI may ask while it is still being instantiated, before a window object
    // exists.
    static int resizeRequested(LV2UI_Feature_Handle handle, int width, int height)
    {
        auto* self = static_cast<Impl*>(handle);
        self->width = width;
        self->height = height;
        return 0;
    }

    static void write(SuilController controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto* self = static_cast<Impl*>(controller);
        // Only plain control values (protocol 0); events have no path here.
        if (protocol != 0 || size != sizeof(float) || !buffer)
            return;
        // Copied bytewise, as an untyped buffer carries no promise of float alignment.
        float value = 0;
        std::memcpy(&value, buffer, sizeof value);
        // Noting the value keeps idle() from sending it back: after the UI sets port 3 to 0.5,
        // idle() stays silent until the effect reports something else, such as 0.7.
        if (self->effect->setControlAt(port, value) && port < self->sent.size())
            self->sent[port] = value;
    }

    static uint32_t index(SuilController controller, const char* symbol)
    {
        auto* self = static_cast<Impl*>(controller);
        const auto found = self->effect->portIndex(QString::fromUtf8(symbol));
        return found ? *found : LV2UI_INVALID_PORT_INDEX;
    }
};

// Searches the plug-in's data without loading the UI's binary, so open() can still fail after a
// true result.
bool Lv2PluginWindow::hasWindow(const QString& pluginUri)
{
    std::lock_guard lock(Lv2World::shared().lock());
    return chooseUi(pluginUri).has_value();
}

Lv2PluginWindow::Lv2PluginWindow(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

// Defaulted here, where Impl is complete; unique_ptr could not delete it from the header.
Lv2PluginWindow::~Lv2PluginWindow() = default;

VeskResult<std::unique_ptr<Lv2PluginWindow>> Lv2PluginWindow::open(Lv2Effect& effect, uintptr_t parentWindow)
{
    Lv2World& world = Lv2World::shared();
    // Held through the instantiation too. The mutex is recursive, so code reached from here on
    // this thread may take it again.
    std::lock_guard lock(world.lock());
    const QString name = effect.description().name;
    const auto choice = chooseUi(effect.description().uri);
    if (!choice)
        return windowError(QStringLiteral("The LV2 plug-in “%1” has no window that can be shown here.").arg(name));
    if (!parentWindow)
        return windowError(QStringLiteral("The window of “%1” has no place to open in.").arg(name));

    auto impl = std::make_unique<Impl>();
    impl->effect = &effect;
    // Sized before the UI exists, since it may call write() while being made. Empty entries differ
    // from every value, so the first idle() sends them all.
    impl->sent.assign(effect.portCount(), std::nullopt);
    impl->sampleRate = float(effect.sampleRate());
    // The entry with key 0 and no value ends the list. The rate is passed by address, hence a
    // member and not a local.
    impl->options = {
        {LV2_OPTIONS_INSTANCE, 0, world.map("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float),
            world.map("http://lv2plug.in/ns/ext/atom#Float"), &impl->sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    // These wrappers are locals, but the map, resize and options data behind them lives in Impl
    // and lasts as long as the UI.
    const LV2_Feature mapFeature{LV2_URID__map, &impl->map};
    const LV2_Feature unmapFeature{LV2_URID__unmap, &impl->unmap};
    // The window id itself travels as the pointer value; it is not the address of an id.
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parentWindow)};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature resizeFeature{LV2_UI__resize, &impl->resize};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, impl->options.data()};
    const LV2_Feature* features[]
        = {&mapFeature, &unmapFeature, &parentFeature, &idleFeature, &resizeFeature, &optionsFeature, nullptr};

    impl->host = suil_host_new(&Impl::write, &Impl::index, nullptr, nullptr);
    impl->instance = suil_instance_new(impl->host, impl.get(), LV2_UI__X11UI, choice->pluginUri.c_str(),
        choice->uiUri.c_str(), LV2_UI__X11UI, choice->bundlePath.c_str(), choice->binaryPath.c_str(), features);
    // Returning here destroys impl, which frees whatever was made so far.
    if (!impl->instance || !suil_instance_get_widget(impl->instance))
        return windowError(QStringLiteral("The window of “%1” could not be opened.").arg(name));
    impl->idleInterface = static_cast<const LV2UI_Idle_Interface*>(
        suil_instance_extension_data(impl->instance, LV2_UI__idleInterface));
    auto window = std::unique_ptr<Lv2PluginWindow>(new Lv2PluginWindow(std::move(impl)));
    window->idle(); // the UI hears every control value at once
    return window;
}

uintptr_t Lv2PluginWindow::windowId() const
{
    return reinterpret_cast<uintptr_t>(suil_instance_get_widget(d->instance));
}

int Lv2PluginWindow::requestedWidth() const
{
    return d->width;
}

int Lv2PluginWindow::requestedHeight() const
{
    return d->height;
}

bool Lv2PluginWindow::idle()
{
    for (uint32_t port = 0; port < d->sent.size(); ++port) {
        const auto value = d->effect->controlValueAt(port);
        if (!value || d->sent[port] == value)
            continue;
        // Recorded before the call, so that a write() the UI makes in response is not overwritten
        // with the older value.
        d->sent[port] = value;
        const float current = *value;
        suil_instance_port_event(d->instance, port, sizeof current, 0, &current);
    }
    // The UI's idle function returns non-zero once it is closed, which becomes false here. A UI
    // without the interface never reports closing this way.
    if (d->idleInterface && d->idleInterface->idle)
        return d->idleInterface->idle(suil_instance_get_handle(d->instance)) == 0;
    return true;
}

} // namespace vesk::lv2
