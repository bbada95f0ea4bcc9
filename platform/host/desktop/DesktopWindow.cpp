#include "platform/host/desktop/DesktopWindow.h"

#include "platform/host/SurfaceInspection.h"
#include "platform/host/SurfaceName.h"
#include "platform/host/desktop/X11Window.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The window's own colours, one pair per scheme of the widget state: the backdrop the
// surfaces sit on, and the focus ring around the button the keyboard is on.
constexpr const char* windowStyle = R"(
window.widgets-light, window.widgets-light .backdrop { background-color: #e8e6df; color: #1b2426; }
window.widgets-dark, window.widgets-dark .backdrop { background-color: #0b0f11; color: #eef2f3; }
)";
struct FocusRing {
    double red, green, blue;
};
constexpr FocusRing lightRing{0.10, 0.42, 0.85};
constexpr FocusRing darkRing{0.55, 0.78, 1.0};

// The space between the surfaces and around them, in points.
constexpr int surfaceSpacing = 16;

std::string describeRect(const Rect& rect) {
    char text[96];
    std::snprintf(text, sizeof text, "%g,%g %gx%g", rect.origin.x, rect.origin.y, rect.size.width,
                  rect.size.height);
    return text;
}

std::string buttonName(const SurfaceButton& button) {
    if (!button.intent) return "button";
    const nlohmann::json parameters = button.intent->parameterValues();
    if (parameters.is_object() && parameters.contains("command") && parameters["command"].is_string())
        return parameters["command"].get<std::string>();
    return button.intent->intentTypeName();
}

class DesktopWindow;

// One surface in the window, drawn into its own drawing area.
struct SurfaceArea {
    DesktopWindow* window = nullptr;
    SurfaceKind kind;
    GtkWidget* area = nullptr;
    // The surface as last laid out: what is drawn, and what a click or the pointer hits.
    std::optional<LaidOutSurface> laidOut;
    std::vector<SurfaceButton> buttons;
    // Drawn since it was last laid out, so GTK has placed it where it now is.
    bool drawn = false;
};

class DesktopWindow {
public:
    DesktopWindow(WidgetHost& host, const DesktopOptions& options) : m_host(host), m_options(options) {}
    ~DesktopWindow() { close(); }
    // Stops listening to the host and the clock, and takes the window down.
    void close() {
        // Returns once no call to the observer is under way: it uses this window.
        m_subscription.reset();
        if (m_clock) g_source_remove(m_clock);
        m_clock = 0;
        // An idle callback queued by the host may still name this window; drain them.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (m_window) {
            GtkWidget* window = m_window;
            m_window = nullptr;
            g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                 nullptr);
            gtk_window_destroy(GTK_WINDOW(window));
        }
    }

    void build(GMainLoop* loop);
    void hostChanged() {
        // Observers run on the host's threads; the window is redrawn on its own.
        if (m_changePending.exchange(true)) return;
        g_idle_add(
            [](gpointer self) -> gboolean {
                auto* window = static_cast<DesktopWindow*>(self);
                window->m_changePending = false;
                window->refresh();
                return G_SOURCE_REMOVE;
            },
            this);
    }

private:
    static void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data);
    static void motion(GtkEventControllerMotion* controller, double x, double y, gpointer data);
    static void released(GtkGestureClick* gesture, int presses, double x, double y, gpointer data);
    static gboolean keyPressed(GtkEventControllerKey*, guint key, guint, GdkModifierType state,
                               gpointer data);
    static void familyAction(GSimpleAction* action, GVariant* parameter, gpointer data);
    static gboolean tick(gpointer data);

    void addArea(SurfaceKind kind, GtkWidget* parent);
    void showFamilies();
    // Lays every surface out for now, shows those there are, and redraws them.
    void refresh();
    // Lays one surface out for now; false when it shows nothing at the moment.
    bool layOut(SurfaceArea& surface);
    void followClock();
    void applyScheme();
    void tap(SurfaceArea& surface, Point point);
    void moveFocus(int step);
    void reportGeometry();
    void scheduleGeometryReport();

    WidgetHost& m_host;
    DesktopOptions m_options;
    GtkWidget* m_window = nullptr;
    GMainLoop* m_loop = nullptr;
    GtkWidget* m_widgetBox = nullptr;
    std::vector<std::unique_ptr<SurfaceArea>> m_areas;  // island, lock screen, then the widgets
    std::string m_family;
    WidgetHost::Subscription m_subscription;
    guint m_clock = 0;
    std::atomic<bool> m_changePending{false};
    std::optional<bool> m_dark;
    // The button the keyboard is on: an area's index and a button's index in it.
    int m_focusArea = -1;
    int m_focusButton = -1;
    std::string m_reportedGeometry;
    bool m_reportPending = false;
};

void DesktopWindow::build(GMainLoop* loop) {
    m_window = gtk_window_new();
    m_loop = loop;
    // Closing the window ends the run.
    g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<DesktopWindow*>(data);
                         self->m_window = nullptr;
                         g_main_loop_quit(self->m_loop);
                     }),
                     this);
    gtk_window_set_title(GTK_WINDOW(m_window), m_options.title.c_str());
    // The window is as large as its surfaces, whichever are shown.
    gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, windowStyle, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, surfaceSpacing);
    gtk_widget_set_margin_top(column, surfaceSpacing);
    gtk_widget_set_margin_bottom(column, surfaceSpacing);
    gtk_widget_set_margin_start(column, surfaceSpacing);
    gtk_widget_set_margin_end(column, surfaceSpacing);

    // The family menu, at the top right.
    GMenu* menu = g_menu_new();
    GMenu* families = g_menu_new();
    g_menu_append(families, "Small", "win.family::small");
    g_menu_append(families, "Medium", "win.family::medium");
    g_menu_append(families, "Large", "win.family::large");
    g_menu_append(families, "All families", "win.family::all");
    g_menu_append_section(menu, "Widget family", G_MENU_MODEL(families));
    g_object_unref(families);
    GtkWidget* menuButton = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(menuButton), "open-menu-symbolic");
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menuButton), G_MENU_MODEL(menu));
    gtk_widget_set_tooltip_text(menuButton, "Widget family");
    gtk_widget_set_halign(menuButton, GTK_ALIGN_END);
    g_object_unref(menu);
    gtk_box_append(GTK_BOX(column), menuButton);

    m_family = m_options.family;
    GSimpleAction* action =
        g_simple_action_new_stateful("family", G_VARIANT_TYPE_STRING, g_variant_new_string(m_family.c_str()));
    g_signal_connect(action, "activate", G_CALLBACK(familyAction), this);
    GSimpleActionGroup* actions = g_simple_action_group_new();
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
    gtk_widget_insert_action_group(m_window, "win", G_ACTION_GROUP(actions));
    g_object_unref(actions);
    g_object_unref(action);

    if (m_host.profile().hasDynamicIsland) addArea(SurfaceKind::dynamicIslandExpanded, column);
    addArea(SurfaceKind::lockScreen, column);
    m_widgetBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, surfaceSpacing);
    gtk_widget_set_halign(m_widgetBox, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(column), m_widgetBox);
    for (SurfaceKind kind : {SurfaceKind::systemSmall, SurfaceKind::systemMedium, SurfaceKind::systemLarge})
        if (m_host.profile().supports(kind)) addArea(kind, m_widgetBox);

    gtk_window_set_child(GTK_WINDOW(m_window), column);

    GtkEventController* keys = gtk_event_controller_key_new();
    // Before the window's own focus handling, which would take Tab for its widgets.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(keyPressed), this);
    gtk_widget_add_controller(m_window, keys);

    m_subscription = m_host.subscribe([this](std::uint64_t) { hostChanged(); });
    showFamilies();
    refresh();
    gtk_window_present(GTK_WINDOW(m_window));
}

void DesktopWindow::addArea(SurfaceKind kind, GtkWidget* parent) {
    auto surface = std::make_unique<SurfaceArea>();
    surface->window = this;
    surface->kind = kind;
    surface->area = gtk_drawing_area_new();
    gtk_widget_set_halign(surface->area, GTK_ALIGN_CENTER);
    gtk_widget_set_visible(surface->area, FALSE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(surface->area), draw, surface.get(), nullptr);

    GtkEventController* pointer = gtk_event_controller_motion_new();
    g_signal_connect(pointer, "motion", G_CALLBACK(motion), surface.get());
    gtk_widget_add_controller(surface->area, pointer);
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    g_signal_connect(click, "released", G_CALLBACK(released), surface.get());
    gtk_widget_add_controller(surface->area, GTK_EVENT_CONTROLLER(click));

    gtk_box_append(GTK_BOX(parent), surface->area);
    m_areas.push_back(std::move(surface));
}

void DesktopWindow::showFamilies() {
    const std::vector<SurfaceKind> shown = widgetSurfacesFor(m_family);
    for (const auto& surface : m_areas) {
        if (!isWidgetSurface(surface->kind)) continue;
        bool wanted = false;
        for (SurfaceKind kind : shown) wanted |= kind == surface->kind;
        if (!wanted) {
            surface->laidOut.reset();
            surface->buttons.clear();
            gtk_widget_set_visible(surface->area, FALSE);
        }
    }
}

bool DesktopWindow::layOut(SurfaceArea& surface) {
    if (isWidgetSurface(surface.kind)) {
        bool wanted = false;
        for (SurfaceKind kind : widgetSurfacesFor(m_family)) wanted |= kind == surface.kind;
        if (!wanted) return false;
    }
    Expected<LaidOutSurface> laidOut = m_host.layoutSurface(surface.kind, m_host.now());
    if (!laidOut) {
        surface.laidOut.reset();
        surface.buttons.clear();
        return false;
    }
    surface.buttons = surfaceButtons(*laidOut);
    surface.laidOut = std::move(laidOut).value();
    return true;
}

void DesktopWindow::refresh() {
    if (!m_window) return;
    for (const auto& surface : m_areas) {
        const bool shown = layOut(*surface);
        surface->drawn = false;
        if (shown) {
            gtk_widget_set_size_request(surface->area,
                                        static_cast<int>(std::ceil(surface->laidOut->size.width)),
                                        static_cast<int>(std::ceil(surface->laidOut->size.height)));
            gtk_widget_queue_draw(surface->area);
        }
        gtk_widget_set_visible(surface->area, shown);
    }
    // The keyboard's button may have gone with its surface, or the surface may now have fewer.
    if (m_focusArea >= 0 &&
        (m_focusArea >= static_cast<int>(m_areas.size()) || !m_areas[m_focusArea]->laidOut ||
         m_focusButton >= static_cast<int>(m_areas[m_focusArea]->buttons.size()))) {
        m_focusArea = -1;
        m_focusButton = -1;
    }
    applyScheme();
    followClock();
}

// Where each surface is, for people and tests that aim at it: told after a paint, when
// GTK has placed the surfaces, and only when something moved.
void DesktopWindow::scheduleGeometryReport() {
    if (m_reportPending) return;
    m_reportPending = true;
    g_idle_add(
        [](gpointer self) -> gboolean {
            auto* window = static_cast<DesktopWindow*>(self);
            window->m_reportPending = false;
            window->reportGeometry();
            return G_SOURCE_REMOVE;
        },
        this);
}

void DesktopWindow::followClock() {
    bool moving = false;
    for (const auto& surface : m_areas) moving |= surface->laidOut && isTimerDriven(*surface->laidOut);
    if (moving && !m_clock) {
        // Timer texts count in whole seconds; a tick a second keeps them current.
        m_clock = g_timeout_add(1000, tick, this);
    } else if (!moving && m_clock) {
        g_source_remove(m_clock);
        m_clock = 0;
    }
}

gboolean DesktopWindow::tick(gpointer data) {
    auto* window = static_cast<DesktopWindow*>(data);
    bool moving = false;
    for (const auto& surface : window->m_areas) {
        if (!surface->laidOut || !isTimerDriven(*surface->laidOut)) continue;
        if (window->layOut(*surface)) {
            gtk_widget_set_size_request(surface->area,
                                        static_cast<int>(std::ceil(surface->laidOut->size.width)),
                                        static_cast<int>(std::ceil(surface->laidOut->size.height)));
            gtk_widget_queue_draw(surface->area);
        }
        moving = true;
    }
    if (moving) return G_SOURCE_CONTINUE;
    window->m_clock = 0;
    return G_SOURCE_REMOVE;
}

// The scheme of what is shown: the widget state's dark flag, else the activity's.
void DesktopWindow::applyScheme() {
    const nlohmann::json status = m_host.status();
    std::optional<bool> dark;
    for (const nlohmann::json& widget : status.value("widgets", nlohmann::json::array()))
        for (const nlohmann::json& family : widget.value("families", nlohmann::json::array()))
            if (!dark && family.contains("entry") && family["entry"].is_object() &&
                family["entry"].contains("dark") && family["entry"]["dark"].is_boolean())
                dark = family["entry"]["dark"].get<bool>();
    if (!dark)
        for (const nlohmann::json& activity : status.value("activities", nlohmann::json::array()))
            if (activity.contains("contentState") && activity["contentState"].is_object() &&
                activity["contentState"].value("dark", false))
                dark = true;
    const bool scheme = dark.value_or(false);
    if (m_dark == scheme) return;
    m_dark = scheme;
    gtk_widget_remove_css_class(m_window, scheme ? "widgets-light" : "widgets-dark");
    gtk_widget_add_css_class(m_window, scheme ? "widgets-dark" : "widgets-light");
    // The menus and the window's own parts follow the state too, not the desktop's theme.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", scheme ? TRUE : FALSE,
                 nullptr);
}

void DesktopWindow::draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    auto* surface = static_cast<SurfaceArea*>(data);
    if (!surface->laidOut) return;
    const LaidOutSurface& laidOut = *surface->laidOut;
    // GTK's units are the surface's points; the scale factor is the pixels of one.
    const double scale = gtk_widget_get_scale_factor(surface->area);
    surface->window->m_host.renderer().draw(cr, renderSurfaceOf(laidOut, scale), laidOut.trees, scale);
    surface->drawn = true;
    surface->window->scheduleGeometryReport();

    const DesktopWindow& window = *surface->window;
    if (window.m_focusArea >= 0 && window.m_areas[window.m_focusArea].get() == surface &&
        window.m_focusButton >= 0 && window.m_focusButton < static_cast<int>(surface->buttons.size())) {
        const Rect frame = surface->buttons[window.m_focusButton].frame;
        const FocusRing ring = window.m_dark.value_or(false) ? darkRing : lightRing;
        cairo_save(cr);
        cairo_set_source_rgb(cr, ring.red, ring.green, ring.blue);
        cairo_set_line_width(cr, 2);
        const double inset = 1;
        const double radius = std::min(8.0, std::min(frame.size.width, frame.size.height) / 2);
        const double x = frame.origin.x + inset, y = frame.origin.y + inset;
        const double w = frame.size.width - 2 * inset, h = frame.size.height - 2 * inset;
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
        cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
        cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
        cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

void DesktopWindow::motion(GtkEventControllerMotion*, double x, double y, gpointer data) {
    auto* surface = static_cast<SurfaceArea*>(data);
    const bool overButton = surface->laidOut && hitTest(*surface->laidOut, {x, y}).intent != nullptr;
    gtk_widget_set_cursor_from_name(surface->area, overButton ? "pointer" : nullptr);
}

void DesktopWindow::released(GtkGestureClick*, int, double x, double y, gpointer data) {
    auto* surface = static_cast<SurfaceArea*>(data);
    surface->window->tap(*surface, {x, y});
}

void DesktopWindow::tap(SurfaceArea& surface, Point point) {
    char where[64];
    std::snprintf(where, sizeof where, "%g,%g", point.x, point.y);
    const std::string place = std::string(surfaceShortName(surface.kind)) + " at " + where;
    if (m_options.debugLog) m_options.debugLog("tap on " + place);
    // Carried out as `tovana tap --perform` carries it: the host hit-tests its own surface.
    m_host.tap(surface.kind, point, true, [log = m_options.log, place](TapOutcome outcome) {
        if (log && outcome.hit != TapOutcome::Hit::none) log("tap on " + place + ": " + outcome.summary());
    });
}

void DesktopWindow::moveFocus(int step) {
    // Every button of the surfaces shown, in the order they are shown.
    std::vector<std::pair<int, int>> order;
    for (int area = 0; area < static_cast<int>(m_areas.size()); ++area)
        if (m_areas[area]->laidOut)
            for (int button = 0; button < static_cast<int>(m_areas[area]->buttons.size()); ++button)
                order.emplace_back(area, button);
    const int before = m_focusArea;
    if (order.empty()) {
        m_focusArea = m_focusButton = -1;
    } else {
        int index = -1;
        for (int i = 0; i < static_cast<int>(order.size()); ++i)
            if (order[i] == std::pair{m_focusArea, m_focusButton}) index = i;
        const int count = static_cast<int>(order.size());
        index = index < 0 ? (step > 0 ? 0 : count - 1) : ((index + step) % count + count) % count;
        std::tie(m_focusArea, m_focusButton) = order[index];
        if (m_options.debugLog)
            m_options.debugLog("focus on " + buttonName(m_areas[m_focusArea]->buttons[m_focusButton]) +
                               " of " + std::string(surfaceShortName(m_areas[m_focusArea]->kind)));
    }
    if (before >= 0) gtk_widget_queue_draw(m_areas[before]->area);
    if (m_focusArea >= 0) gtk_widget_queue_draw(m_areas[m_focusArea]->area);
}

gboolean DesktopWindow::keyPressed(GtkEventControllerKey*, guint key, guint, GdkModifierType state,
                                   gpointer data) {
    auto* window = static_cast<DesktopWindow*>(data);
    switch (key) {
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            window->moveFocus(key == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK) ? -1 : 1);
            return TRUE;
        case GDK_KEY_space:
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            if (window->m_focusArea < 0) return FALSE;
            {
                SurfaceArea& surface = *window->m_areas[window->m_focusArea];
                const Rect frame = surface.buttons[window->m_focusButton].frame;
                window->tap(surface,
                            {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
            }
            return TRUE;
        default:
            return FALSE;
    }
}

void DesktopWindow::familyAction(GSimpleAction* action, GVariant* parameter, gpointer data) {
    auto* window = static_cast<DesktopWindow*>(data);
    const std::string family = g_variant_get_string(parameter, nullptr);
    if (widgetSurfacesFor(family).empty()) return;
    g_simple_action_set_state(action, g_variant_new_string(family.c_str()));
    window->m_family = family;
    window->showFamilies();
    window->refresh();
    if (window->m_options.familyChosen) window->m_options.familyChosen(family);
}

void DesktopWindow::reportGeometry() {
    if (!m_options.debugLog || !m_window || !gtk_widget_get_realized(m_window)) return;
    // Only once every surface shown has been drawn where it now stands; the last draw asks again.
    for (const auto& surface : m_areas)
        if (surface->laidOut && !surface->drawn) return;
    // Points in the window's own surface: what a pointer on the window's X window sees.
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(m_window), &offsetX, &offsetY);
    std::string report;
    GdkSurface* native = gtk_native_get_surface(GTK_NATIVE(m_window));
    if (const std::optional<unsigned long> xid = x11WindowOf(native)) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", *xid);
        report += std::string("window ") + id + " scale " +
                  std::to_string(gtk_widget_get_scale_factor(m_window)) + ";";
    }
    for (const auto& surface : m_areas) {
        if (!surface->laidOut || !gtk_widget_get_visible(surface->area)) continue;
        const graphene_point_t corner = GRAPHENE_POINT_INIT(0, 0);
        graphene_point_t origin;
        if (!gtk_widget_compute_point(surface->area, m_window, &corner, &origin)) continue;
        const Point at{origin.x + offsetX, origin.y + offsetY};
        report += std::string(" ") + std::string(surfaceShortName(surface->kind)) + " " +
                  describeRect({at, surface->laidOut->size});
        for (const SurfaceButton& button : surface->buttons)
            report += " " + buttonName(button) + "@" +
                      describeRect(
                          {{at.x + button.frame.origin.x, at.y + button.frame.origin.y}, button.frame.size});
        report += ";";
    }
    if (report == m_reportedGeometry) return;
    m_reportedGeometry = report;
    m_options.debugLog("shown: " + report);
}

}  // namespace

std::vector<SurfaceKind> widgetSurfacesFor(const std::string& family) {
    if (family == "small") return {SurfaceKind::systemSmall};
    if (family == "medium") return {SurfaceKind::systemMedium};
    if (family == "large") return {SurfaceKind::systemLarge};
    if (family == "all")
        return {SurfaceKind::systemSmall, SurfaceKind::systemMedium, SurfaceKind::systemLarge};
    return {};
}

bool canOpenDesktopWindow() {
    return gtk_init_check();
}

int runDesktopWindow(WidgetHost& host, const DesktopOptions& options, StopSignal& stop) {
    // A window and a main loop of its own, without a GtkApplication: nothing is
    // registered on the session bus, so a second window (of another runtime folder) is
    // never merged into this one, and a session without a bus still gets its window.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_set_prgname(options.applicationId.c_str());
    // The stop comes on another thread; the loop is quit on its own. The action keeps a
    // reference of its own, since a stop may come after the window is gone.
    g_main_loop_ref(loop);
    stop.onStop([loop] {
        g_idle_add(
            +[](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
    });
    {
        DesktopWindow window(host, options);
        window.build(loop);
        g_main_loop_run(loop);
        window.close();
    }
    g_main_loop_unref(loop);
    return 0;
}
