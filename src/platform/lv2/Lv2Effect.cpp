/*
 * Hosts LV2 effect plug-ins through lilv: it lists those that fit, instantiates one with its port
 * buffers, runs it over interleaved audio, and saves and restores its state. Listing and creating
 * share the same description and suitability tests. Control values cross threads as atomics: the
 * setters write `requested`, process() copies that into `controls`, the memory the control ports
 * are connected to, and control outputs come back through `reported`. Creating, destroying,
 * listing, saving and restoring hold the shared Lv2World's lock, while process() and the control
 * accessors do not take it.
 */
#include "Lv2Effect.h"

#include "Lv2World.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace vesk::lv2 {

namespace {

constexpr int kMaximumChannels = 8;
// Size of the buffer behind each atom or event port; resetAtoms() derives the capacity it
// announces to the plug-in from it.
constexpr size_t kAtomBufferBytes = 8192;
constexpr const char* kEnabledUri = "http://lv2plug.in/ns/lv2core#enabled";

// Callers return the result directly, as it converts to both VeskResult and VeskStatus.
VeskError lv2Error(const QString& message)
{
    VeskError error;
    error.domain = VeskError::Domain::Media;
    error.message = message;
    return error;
}

// The handle is ignored because `uridMap` carries a null one: every effect maps through the one
// shared world, so a URID means the same in all of them.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    return Lv2World::shared().map(uri);
}

const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID urid)
{
    return Lv2World::shared().unmap(urid);
}

// The subject a saved state is written under; any fixed URI serves.
constexpr const char* kStateSubjectUri = "urn:vesk:effect-state";

// A plug-in that requires a feature outside this set is refused by supportsRequiredFeatures().
// inPlaceBroken can be listed because process() gives the plug-in separate input and output
// buffers, and boundedBlockLength because it splits audio into blocks of at most
// kMaximumBlockFrames.
const std::set<std::string>& hostedFeatures()
{
    static const std::set<std::string> features{LV2_URID__map, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength,
        LV2_CORE__isLive, LV2_CORE__inPlaceBroken, LV2_CORE__hardRTCapable};
    return features;
}

QString nodeText(const LilvNode* node)
{
    return node ? QString::fromUtf8(lilv_node_as_string(node)) : QString();
}

// The port classes and the designation that ports are compared with, made once per listing or
// creation. Declare it after taking the world lock, so that its nodes are freed before the lock is
// released.
struct Nodes {
    LilvNode* audio;
    LilvNode* control;
    LilvNode* input;
    LilvNode* output;
    LilvNode* atom;
    LilvNode* event;
    LilvNode* enabled;
    explicit Nodes(LilvWorld* world)
        : audio(lilv_new_uri(world, LV2_CORE__AudioPort))
        , control(lilv_new_uri(world, LV2_CORE__ControlPort))
        , input(lilv_new_uri(world, LV2_CORE__InputPort))
        , output(lilv_new_uri(world, LV2_CORE__OutputPort))
        , atom(lilv_new_uri(world, LV2_ATOM__AtomPort))
        , event(lilv_new_uri(world, "http://lv2plug.in/ns/ext/event#EventPort"))
        , enabled(lilv_new_uri(world, kEnabledUri))
    {
    }
    ~Nodes()
    {
        for (LilvNode* node : {audio, control, input, output, atom, event, enabled})
            lilv_node_free(node);
    }
};

// Tries the sources in order and stops at the first that gives text. A maintainer that is not a
// URI (a blank node, for instance) is skipped in favour of the home page, then the mail address.
// The project is asked only when the plug-in itself names no maintainer at all.
QString authorURI(const LilvPlugin* plugin)
{
    LilvWorld* world = Lv2World::shared().world();
    LilvNode* maintainerPredicate = lilv_new_uri(world, "http://usefulinc.com/ns/doap#maintainer");
    LilvNode* maintainer = lilv_world_get(world, lilv_plugin_get_uri(plugin), maintainerPredicate, nullptr);
    if (!maintainer) {
        // lilv also looks for the maintainer on the plug-in's project.
        if (LilvNode* project = lilv_plugin_get_project(plugin)) {
            maintainer = lilv_world_get(world, project, maintainerPredicate, nullptr);
            lilv_node_free(project);
        }
    }
    lilv_node_free(maintainerPredicate);
    QString uri;
    if (maintainer && lilv_node_is_uri(maintainer))
        uri = nodeText(maintainer);
    lilv_node_free(maintainer);
    // nodeText() copies the string, so each node can be freed at once; a null node gives an empty
    // string and lets the loop go on to the next source.
    for (LilvNode* (*fallback)(const LilvPlugin*) : {&lilv_plugin_get_author_homepage, &lilv_plugin_get_author_email}) {
        if (!uri.isEmpty())
            break;
        LilvNode* node = fallback(plugin);
        uri = nodeText(node);
        lilv_node_free(node);
    }
    return uri;
}

QString versionText(const LilvPlugin* plugin)
{
    LilvWorld* world = Lv2World::shared().world();
    // A value that is missing or not an integer counts as not given.
    const auto number = [&](const char* predicateUri) -> std::optional<int> {
        LilvNode* predicate = lilv_new_uri(world, predicateUri);
        LilvNode* value = lilv_world_get(world, lilv_plugin_get_uri(plugin), predicate, nullptr);
        lilv_node_free(predicate);
        std::optional<int> result;
        if (value && lilv_node_is_int(value))
            result = lilv_node_as_int(value);
        lilv_node_free(value);
        return result;
    };
    const auto minor = number(LV2_CORE__minorVersion);
    const auto micro = number(LV2_CORE__microVersion);
    if (!minor && !micro)
        return {};
    // One given number is enough, the other then reads as 0: minor 4 without a micro version gives
    // "4.0".
    return QStringLiteral("%1.%2").arg(minor.value_or(0)).arg(micro.value_or(0));
}

bool supportsRequiredFeatures(const LilvPlugin* plugin)
{
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    bool supported = true;
    LILV_FOREACH (nodes, i, required) {
        if (!hostedFeatures().count(lilv_node_as_uri(lilv_nodes_get(required, i))))
            supported = false;
    }
    lilv_nodes_free(required);
    return supported;
}

// Copies everything into Qt strings and plain values, so the result stays valid without the lock
// or the lilv nodes. The name and author nodes belong to the caller and are freed here; the URI
// node belongs to the plug-in and must not be.
Lv2Effect::Description describe(const LilvPlugin* plugin, const Nodes& nodes)
{
    Lv2Effect::Description description;
    description.uri = nodeText(lilv_plugin_get_uri(plugin));
    LilvNode* name = lilv_plugin_get_name(plugin);
    description.name = nodeText(name);
    lilv_node_free(name);
    LilvNode* author = lilv_plugin_get_author_name(plugin);
    description.author = nodeText(author);
    lilv_node_free(author);
    description.authorURI = authorURI(plugin);
    description.version = versionText(plugin);
    // Counts the ports that have all the listed classes; the null ends the argument list.
    description.audioInputs = int(lilv_plugin_get_num_ports_of_class(plugin, nodes.audio, nodes.input, nullptr));
    description.audioOutputs = int(lilv_plugin_get_num_ports_of_class(plugin, nodes.audio, nodes.output, nullptr));
    description.hasEventInput = lilv_plugin_get_num_ports_of_class(plugin, nodes.atom, nodes.input, nullptr) > 0
        || lilv_plugin_get_num_ports_of_class(plugin, nodes.event, nodes.input, nullptr) > 0;
    description.hasEnabledPort = lilv_plugin_get_port_by_designation(plugin, nodes.input, nodes.enabled) != nullptr;
    return description;
}

bool isSlotEffect(const Lv2Effect::Description& description)
{
    return (description.audioInputs == 1 || description.audioInputs == 2)
        && description.audioOutputs == description.audioInputs;
}

} // namespace

// Everything the plug-in holds pointers into: port buffers, control values, options and features.
// It must stay at one address after create() has filled it, so it lives on the heap and only the
// unique_ptr to it moves.
struct Lv2Effect::Impl {
    Description description;
    double sampleRate = 0;
    int channels = 0;
    const LilvPlugin* plugin = nullptr;
    std::vector<LilvInstance*> instances;
    // Per instance: the channel each audio input/output carries.
    std::vector<std::vector<float>> inputBuffers;  // one per audio input per instance
    std::vector<std::vector<float>> outputBuffers;
    std::vector<std::vector<float>> otherBuffers;  // ports we do not feed
    // Each control port of every instance is connected to its element here, so the vector must not
    // be resized once instances exist. After creation only process() and the plug-in touch it;
    // other threads go through `requested` and `reported`.
    std::vector<float> controls;                   // by port index
    std::vector<std::string> symbols;              // by port index
    std::vector<bool> controlInput;                // by port index
    std::vector<bool> controlIndex;                // by port index: a control port
    std::vector<std::vector<uint8_t>> atomBuffers; // atom ports, per instance
    std::vector<std::pair<size_t, bool>> atomPorts; // (buffer, is input)
    int enabledPort = -1;
    std::vector<std::atomic<float>> requested;     // control inputs as set from outside
    std::vector<std::atomic<float>> reported;      // control outputs as the plug-in left them

    LV2_URID_Map uridMap{nullptr, mapUri};
    LV2_URID_Unmap uridUnmap{nullptr, unmapUri};
    LV2_Feature mapFeature{LV2_URID__map, &uridMap};
    // The options point at these values. The minimum is 0 because the last block of a process()
    // call can be of any shorter length.
    int32_t minBlock = 0, maxBlock = kMaximumBlockFrames, nominalBlock = 1024;
    float sampleRateOption = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[4] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    ~Impl()
    {
        // LV2 wants an active instance deactivated before it is freed. This must run under the
        // world lock, which ~Lv2Effect() and the error returns of create() both hold.
        for (LilvInstance* instance : instances) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    LV2_URID sequence = 0;
    LV2_URID chunk = 0;

    // Real-time safe: what the plug-in wrote to its control outputs.
    void reportControls()
    {
        for (size_t p = 0; p < controls.size(); ++p) {
            if (controlIndex[p] && !controlInput[p])
                reported[p].store(controls[p], std::memory_order_relaxed);
        }
    }

    // Real-time safe: the URIDs were mapped when the effect was made.
    void resetAtoms()
    {
        // An input gets an empty sequence: its size covers just the sequence body, with no events
        // after it. An output announces its room instead, 8192 bytes less the 8-byte atom header,
        // so 8184, typed as a chunk. The plug-in overwrites that header with what it wrote, so it
        // has to be set again before the next run.
        for (auto [index, isInput] : atomPorts) {
            auto* atom = reinterpret_cast<LV2_Atom_Sequence*>(atomBuffers[index].data());
            if (isInput) {
                atom->atom.size = sizeof(LV2_Atom_Sequence_Body);
                atom->atom.type = sequence;
                atom->body.unit = 0;
                atom->body.pad = 0;
            } else {
                atom->atom.size = uint32_t(kAtomBufferBytes - sizeof(LV2_Atom));
                atom->atom.type = chunk;
            }
        }
    }
};

Lv2Effect::Lv2Effect(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

Lv2Effect::~Lv2Effect()
{
    std::lock_guard lock(Lv2World::shared().lock());
    // Done here rather than left to the member's own destruction, which would come after the lock
    // is released.
    d.reset();
}

const Lv2Effect::Description& Lv2Effect::description() const { return d->description; }
double Lv2Effect::sampleRate() const { return d->sampleRate; }
int Lv2Effect::channels() const { return d->channels; }

// Finds the plug-in, checks that it fits, fills an Impl, then instantiates, connects and
// activates. `impl` is declared after the lock, so a failure at any step destroys it, with the
// instances made so far, while the lock is still held.
VeskResult<std::unique_ptr<Lv2Effect>> Lv2Effect::create(const QString& uri, double sampleRate, int channels)
{
    Lv2World& world = Lv2World::shared();
    std::lock_guard lock(world.lock());
    Nodes nodes(world.world());
    LilvNode* uriNode = lilv_new_uri(world.world(), uri.toUtf8().constData());
    const LilvPlugin* plugin = uriNode ? lilv_plugins_get_by_uri(world.plugins(), uriNode) : nullptr;
    lilv_node_free(uriNode);
    if (!plugin)
        return lv2Error(QStringLiteral("The LV2 plug-in “%1” is not installed.").arg(uri));
    auto impl = std::make_unique<Impl>();
    impl->description = describe(plugin, nodes);
    // Written as !(sampleRate > 0) so that a NaN rate is refused along with zero and negative
    // ones.
    if (!isSlotEffect(impl->description) || !supportsRequiredFeatures(plugin) || channels < 1
        || channels > kMaximumChannels || !(sampleRate > 0))
        return lv2Error(QStringLiteral("The LV2 plug-in “%1” cannot be used as an effect here.")
                            .arg(impl->description.name));
    impl->plugin = plugin;
    impl->sampleRate = sampleRate;
    impl->channels = channels;
    impl->sampleRateOption = float(sampleRate);
    impl->sequence = world.map(LV2_ATOM__Sequence);
    impl->chunk = world.map(LV2_ATOM__Chunk);
    const LV2_URID intType = world.map(LV2_ATOM__Int);
    const LV2_URID floatType = world.map(LV2_ATOM__Float);
    // The entry with key 0 ends the list. The values are pointers into `impl`, not copies, so the
    // plug-in can read them as long as the effect lives.
    impl->options = {
        {LV2_OPTIONS_INSTANCE, 0, world.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &impl->minBlock},
        {LV2_OPTIONS_INSTANCE, 0, world.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &impl->maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, world.map("http://lv2plug.in/ns/ext/buf-size#nominalBlockLength"), sizeof(int32_t),
            intType, &impl->nominalBlock},
        {LV2_OPTIONS_INSTANCE, 0, world.map("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float),
            floatType, &impl->sampleRateOption},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    impl->optionsFeature.data = impl->options.data();

    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    // The per-port arrays cover all ports, not just controls, so that a port index can be used
    // directly; `controlIndex` and `controlInput` tell which entries mean something.
    impl->controls.assign(ports, 0.0f);
    impl->symbols.resize(ports);
    impl->controlInput.assign(ports, false);
    impl->controlIndex.assign(ports, false);
    // Atomics can be neither copied nor moved, so the vector is built at its full size and moved
    // in whole instead of being resized.
    impl->requested = std::vector<std::atomic<float>>(ports);
    impl->reported = std::vector<std::atomic<float>>(ports);
    for (uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        impl->symbols[p] = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        // lilv gives NaN for a range value the plug-in does not state. The default wins, then the
        // minimum, then 0: without a default and with a minimum of 0.5 the control starts at 0.5.
        const float value = std::isnan(defaults[p]) ? (std::isnan(minimum[p]) ? 0.0f : minimum[p]) : defaults[p];
        impl->controls[p] = value;
        impl->requested[p].store(value);
        impl->reported[p].store(value);
        impl->controlIndex[p] = lilv_port_is_a(plugin, port, nodes.control);
        impl->controlInput[p] = impl->controlIndex[p] && lilv_port_is_a(plugin, port, nodes.input);
    }
    if (const LilvPort* enabled = lilv_plugin_get_port_by_designation(plugin, nodes.input, nodes.enabled))
        impl->enabledPort = int(lilv_port_get_index(plugin, enabled));

    // A plug-in with one input gets one instance per front channel: 1 for mono, 2 for stereo and
    // also 2 for six channels. One with two inputs gets a single instance.
    const int instanceCount = impl->description.audioInputs == 1 ? std::min(channels, 2) : 1;
    for (int n = 0; n < instanceCount; ++n) {
        LilvInstance* instance = lilv_plugin_instantiate(plugin, sampleRate, impl->features);
        if (!instance)
            return lv2Error(QStringLiteral("The LV2 plug-in “%1” could not be started.").arg(impl->description.name));
        impl->instances.push_back(instance);
        for (uint32_t p = 0; p < ports; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            if (lilv_port_is_a(plugin, port, nodes.audio)) {
                // Buffers are appended instance by instance in port order, which is what lets
                // process() find one at n * audioInputs + k. Growing the outer vector moves the
                // inner ones but keeps their storage, so pointers already connected stay valid.
                auto& buffers = lilv_port_is_a(plugin, port, nodes.input) ? impl->inputBuffers : impl->outputBuffers;
                buffers.emplace_back(size_t(kMaximumBlockFrames), 0.0f);
                lilv_instance_connect_port(instance, p, buffers.back().data());
            } else if (lilv_port_is_a(plugin, port, nodes.atom) || lilv_port_is_a(plugin, port, nodes.event)) {
                impl->atomBuffers.emplace_back(kAtomBufferBytes, uint8_t(0));
                impl->atomPorts.emplace_back(impl->atomBuffers.size() - 1, lilv_port_is_a(plugin, port, nodes.input));
                lilv_instance_connect_port(instance, p, impl->atomBuffers.back().data());
            } else if (lilv_port_is_a(plugin, port, nodes.control)) {
                // Both instances share the one value, so left and right have the same settings.
                lilv_instance_connect_port(instance, p, &impl->controls[p]);
            } else {
                // Any other port (CV): a silent buffer of a block's length.
                impl->otherBuffers.emplace_back(size_t(kMaximumBlockFrames), 0.0f);
                lilv_instance_connect_port(instance, p, impl->otherBuffers.back().data());
            }
        }
        lilv_instance_activate(instance);
    }
    impl->resetAtoms();
    return std::unique_ptr<Lv2Effect>(new Lv2Effect(std::move(impl)));
}

// The value is stored as given, without clamping it to the port's range. Control outputs are not
// matched, so their symbols give false.
bool Lv2Effect::setControl(const QString& symbol, float value)
{
    const std::string wanted = symbol.toStdString();
    for (size_t p = 0; p < d->symbols.size(); ++p) {
        if (d->symbols[p] == wanted && d->controlInput[p]) {
            d->requested[p].store(value, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

// Answers what was requested, even if no block has run since and the plug-in has not seen it yet.
std::optional<float> Lv2Effect::controlValue(const QString& symbol) const
{
    const std::string wanted = symbol.toStdString();
    for (size_t p = 0; p < d->symbols.size(); ++p) {
        if (d->symbols[p] == wanted && d->controlInput[p])
            return d->requested[p].load(std::memory_order_relaxed);
    }
    return std::nullopt;
}

bool Lv2Effect::setControlAt(uint32_t port, float value)
{
    if (port >= d->controlInput.size() || !d->controlInput[port])
        return false;
    d->requested[port].store(value, std::memory_order_relaxed);
    return true;
}

// The value comes from the atomics and not from `controls`, which the real-time thread may be
// writing.
std::optional<float> Lv2Effect::controlValueAt(uint32_t port) const
{
    if (port >= d->controlIndex.size() || !d->controlIndex[port])
        return std::nullopt;
    return d->controlInput[port] ? d->requested[port].load(std::memory_order_relaxed)
                                 : d->reported[port].load(std::memory_order_relaxed);
}

uint32_t Lv2Effect::portCount() const
{
    return uint32_t(d->controls.size());
}

// Finds a port of any kind, so setControlAt() can still refuse the index it gives.
std::optional<uint32_t> Lv2Effect::portIndex(const QString& symbol) const
{
    const std::string wanted = symbol.toStdString();
    for (size_t p = 0; p < d->symbols.size(); ++p) {
        if (d->symbols[p] == wanted)
            return uint32_t(p);
    }
    return std::nullopt;
}

namespace {

// What the two lilv callbacks below need, passed as their user data. It borrows the Impl's vectors
// and lasts for one save or restore; `saved` is filled only when saving.
struct StatePortValues {
    const std::vector<std::string>* symbols;
    const std::vector<bool>* controlInput;
    std::vector<std::atomic<float>>* requested;
    std::vector<float> saved;
    LV2_URID floatType;
    LV2_URID doubleType;
    LV2_URID intType;
};

// lilv asks for each port's value by symbol while saving. The result points into `saved`, which
// must therefore not change until the state is made; null with size and type 0 means there is no
// value.
const void* statePortValue(const char* symbol, void* data, uint32_t* size, uint32_t* type)
{
    auto* values = static_cast<StatePortValues*>(data);
    for (size_t p = 0; p < values->symbols->size(); ++p) {
        if ((*values->controlInput)[p] && (*values->symbols)[p] == symbol) {
            *size = sizeof(float);
            *type = values->floatType;
            return &values->saved[p];
        }
    }
    *size = 0;
    *type = 0;
    return nullptr;
}

// Called for each port value in a state being restored. Floats, doubles and 32-bit integers are
// accepted and converted, so an integer 3 becomes 3.0.
void setStatePortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
{
    auto* values = static_cast<StatePortValues*>(data);
    float number = 0;
    if (type == values->floatType && size == sizeof(float))
        std::memcpy(&number, value, sizeof number);
    else if (type == values->doubleType && size == sizeof(double)) {
        double wide = 0;
        // Copied bytewise, since `value` need not be aligned for its type.
        std::memcpy(&wide, value, sizeof wide);
        number = float(wide);
    } else if (type == values->intType && size == sizeof(int32_t)) {
        int32_t whole = 0;
        std::memcpy(&whole, value, sizeof whole);
        number = float(whole);
    } else {
        // Another type, or a size that does not match it, leaves the port at its current value.
        return;
    }
    for (size_t p = 0; p < values->symbols->size(); ++p) {
        // A non-finite number is dropped here, before it can reach the audio.
        if ((*values->controlInput)[p] && (*values->symbols)[p] == symbol && std::isfinite(number))
            (*values->requested)[p].store(number, std::memory_order_relaxed);
    }
}

} // namespace

VeskResult<QString> Lv2Effect::saveState() const
{
    Lv2World& world = Lv2World::shared();
    std::lock_guard lock(world.lock());
    StatePortValues values{&d->symbols, &d->controlInput, &d->requested, {}, world.map(LV2_ATOM__Float),
        world.map(LV2_ATOM__Double), world.map(LV2_ATOM__Int)};
    // A plain copy is taken first, because lilv needs the address of a float that stays put while
    // controls may still be set from other threads.
    values.saved.resize(d->requested.size());
    for (size_t p = 0; p < values.saved.size(); ++p)
        values.saved[p] = d->requested[p].load(std::memory_order_relaxed);
    LV2_Feature unmapFeature{LV2_URID__unmap, &d->uridUnmap};
    const LV2_Feature* features[] = {&d->mapFeature, &unmapFeature, nullptr};
    // The plug-in's own properties are read from the first instance only; restoreState() gives
    // them to every instance. The four nulls are the directories lilv could use for files that
    // belong to a state.
    LilvState* state = lilv_state_new_from_instance(d->plugin, d->instances.front(), &d->uridMap, nullptr, nullptr,
        nullptr, nullptr, statePortValue, &values, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    if (!state)
        return lv2Error(QStringLiteral("The state of “%1” could not be saved.").arg(d->description.name));
    char* text = lilv_state_to_string(world.world(), &d->uridMap, &d->uridUnmap, state, kStateSubjectUri, nullptr);
    lilv_state_free(state);
    if (!text)
        return lv2Error(QStringLiteral("The state of “%1” could not be saved.").arg(d->description.name));
    const QString turtle = QString::fromUtf8(text);
    // The string was allocated by lilv and must go back to it, after the QString has copied it.
    lilv_free(text);
    return turtle;
}

VeskStatus Lv2Effect::restoreState(const QString& turtle)
{
    Lv2World& world = Lv2World::shared();
    std::lock_guard lock(world.lock());
    const QByteArray text = turtle.toUtf8();
    LilvState* state = lilv_state_new_from_string(world.world(), &d->uridMap, text.constData());
    const auto unusable = [&] {
        return lv2Error(QStringLiteral("The saved state of “%1” cannot be used.").arg(d->description.name));
    };
    if (!state)
        return unusable();
    const LilvNode* pluginUri = lilv_state_get_plugin_uri(state);
    // Checked before anything is applied, so a state saved from another plug-in leaves the
    // controls and instances untouched.
    if (!pluginUri || nodeText(pluginUri) != d->description.uri) {
        lilv_state_free(state);
        return unusable();
    }
    StatePortValues values{&d->symbols, &d->controlInput, &d->requested, {}, world.map(LV2_ATOM__Float),
        world.map(LV2_ATOM__Double), world.map(LV2_ATOM__Int)};
    LV2_Feature unmapFeature{LV2_URID__unmap, &d->uridUnmap};
    const LV2_Feature* features[] = {&d->mapFeature, &unmapFeature, nullptr};
    // Port values go through `requested` (the next block takes them); the
    // plug-in's own properties go to every instance.
    lilv_state_emit_port_values(state, setStatePortValue, &values);
    // The null callback keeps lilv from setting port values again, as they have already been
    // emitted above.
    for (LilvInstance* instance : d->instances)
        lilv_state_restore(state, instance, nullptr, nullptr, 0, features);
    lilv_state_free(state);
    return {};
}

// Takes the controls over once per call, then for each block copies the channels into the input
// buffers, runs the instances and copies their outputs back. A change made during the call waits
// for the next one, even when the call spans several blocks.
void Lv2Effect::process(float* interleaved, int frames) noexcept
{
    const bool bypassed = m_bypassed.load(std::memory_order_acquire);
    if (bypassed && d->enabledPort < 0)
        return; // the host's bypass: the input goes on unchanged
    for (size_t p = 0; p < d->controls.size(); ++p) {
        if (d->controlInput[p])
            d->controls[p] = d->requested[p].load(std::memory_order_relaxed);
    }
    // Comes after the copy above, so the bypass decides this port whatever setControl() asked for
    // it. The plug-in keeps running while bypassed and makes the transition itself.
    if (d->enabledPort >= 0)
        d->controls[size_t(d->enabledPort)] = bypassed ? 0.0f : 1.0f;

    const int channels = d->channels;
    const int perInstance = d->description.audioInputs;
    for (int done = 0; done < frames;) {
        // 5000 frames run as one block of 4096 and one of 904.
        const int block = std::min(frames - done, kMaximumBlockFrames);
        float* base = interleaved + size_t(done) * channels;
        for (size_t n = 0; n < d->instances.size(); ++n) {
            for (int k = 0; k < perInstance; ++k) {
                // For one-input plug-ins instance n reads channel n; the two-input one reads 0 and
                // 1. On a mono path the limit feeds channel 0 to both inputs.
                const int channel = std::min(int(n) + k, channels - 1);
                float* in = d->inputBuffers[n * size_t(perInstance) + size_t(k)].data();
                for (int i = 0; i < block; ++i)
                    in[i] = base[size_t(i) * channels + size_t(channel)];
            }
            // Needed before each run, as the previous one may have left its own sizes in the atom
            // headers.
            d->resetAtoms();
            lilv_instance_run(d->instances[n], uint32_t(block));
            // The instances write their control outputs to the same memory, so the values are
            // taken before the second instance overwrites them. What is reported is thus the first
            // channel's.
            if (n == 0)
                d->reportControls();
            for (int k = 0; k < perInstance; ++k) {
                const int channel = int(n) + k;
                // On a mono path the second output of a two-input plug-in has no channel to go to
                // and is dropped.
                if (channel >= channels)
                    break;
                const float* out = d->outputBuffers[n * size_t(perInstance) + size_t(k)].data();
                for (int i = 0; i < block; ++i)
                    base[size_t(i) * channels + size_t(channel)] = out[i];
            }
        }
        done += block;
    }
}

// Applies the same plug-in tests as create(), so one that create() would refuse for its ports or
// required features is not offered. One set of nodes serves the whole list.
std::vector<Lv2Effect::Description> availableEffects()
{
    Lv2World& world = Lv2World::shared();
    std::lock_guard lock(world.lock());
    Nodes nodes(world.world());
    std::vector<Lv2Effect::Description> effects;
    const LilvPlugins* plugins = world.plugins();
    LILV_FOREACH (plugins, i, plugins) {
        const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
        Lv2Effect::Description description = describe(plugin, nodes);
        if (isSlotEffect(description) && supportsRequiredFeatures(plugin))
            effects.push_back(std::move(description));
    }
    return effects;
}

} // namespace vesk::lv2
