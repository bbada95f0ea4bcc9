#include "platform/host/desktop/DesktopWindow.h"

#include "platform/host/SurfaceContents.h"
#include "platform/host/SurfaceName.h"
#include "platform/host/desktop/PngPixels.h"
#include "platform/host/desktop/X11Window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// The window's own colours, one pair per scheme of the widget state: the backdrop the
// surfaces sit on, and the focus ring around the button the keyboard is on. The buttons
// placed over the drawing draw nothing of their own; as a widget on a compositing
// display the backdrop is clear, so that the desktop shows around the surfaces.
constexpr const char* windowStyle = R"(
window.widgets-light, window.widgets-light .backdrop { background-color: #e8e6df; color: #1b2426; }
window.widgets-dark, window.widgets-dark .backdrop { background-color: #0b0f11; color: #eef2f3; }
window.widgets-clear, window.widgets-clear .backdrop, window.widgets-clear scrolledwindow,
window.widgets-clear viewport { background-color: transparent; }
button.surface-button { all: unset; }
)";
struct FocusRing {
    double red, green, blue;
};
constexpr FocusRing lightRing{0.10, 0.42, 0.85};
constexpr FocusRing darkRing{0.55, 0.78, 1.0};

// The space between the surfaces and around them, in points.
constexpr int surfaceSpacing = 16;
// What a window's decorations and a panel may take of the screen's height.
constexpr int screenReserve = 64;

// Formats as x,y widthxheight, so a 338 by 158 rectangle at (16, 24) reads "16,24 338x158". %g
// drops trailing zeros and keeps six significant digits, so the buffer has ample room for four
// numbers.
std::string describeRect(const Rect& rect) {
    char text[96];
    std::snprintf(text, sizeof text, "%g,%g %gx%g", rect.origin.x, rect.origin.y, rect.size.width,
                  rect.size.height);
    return text;
}

// A button's command, for the debug lines that tell where each button is.
std::string commandName(const FaceButton& button) {
    const nlohmann::json& parameters = button.parameters;
    if (parameters.is_object() && parameters.contains("command") && parameters["command"].is_string())
        return parameters["command"].get<std::string>();
    return button.intentType.empty() ? "button" : button.intentType;
}

// What a surface is called where it is described (the preview page calls it the same).
std::string surfaceTitle(SurfaceKind kind) {
    switch (kind) {
        case SurfaceKind::systemSmall:
            return "Small widget";
        case SurfaceKind::systemMedium:
            return "Medium widget";
        case SurfaceKind::systemLarge:
            return "Large widget";
        case SurfaceKind::lockScreen:
            return "Lock screen";
        case SurfaceKind::dynamicIslandExpanded:
            return "Dynamic Island, expanded";
        default:
            return std::string(surfaceShortName(kind));
    }
}

void setAccessibleLabel(GtkWidget* widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

class DesktopWindow;

// One surface in the window: its drawing, and over it a button widget at each drawn button.
struct SurfaceArea {
    DesktopWindow* window = nullptr;
    SurfaceKind kind;
    GtkWidget* overlay = nullptr;
    GtkWidget* area = nullptr;
    // The surface as the host last drew it: what is painted, its description and its
    // buttons in words.
    std::optional<FaceSurface> shown;
    cairo_surface_t* pixels = nullptr;
    std::vector<GtkWidget*> buttonWidgets;
    std::vector<std::string> buttonNames;
    std::string label;
    // Drawn since it was last fetched, so GTK has placed it where it now is.
    bool drawn = false;

    ~SurfaceArea() { forget(); }
    void forget() {
        shown.reset();
        if (pixels) cairo_surface_destroy(pixels);
        pixels = nullptr;
    }
    const std::vector<FaceButton>& buttons() const {
        static const std::vector<FaceButton> none;
        return shown ? shown->buttons : none;
    }
    std::string description() const { return shown ? shown->info.value("description", std::string()) : ""; }
};

class DesktopWindow {
public:
    DesktopWindow(SurfaceSource& source, const DesktopOptions& options)
        : m_source(source), m_options(options) {}
    ~DesktopWindow() { close(); }
    // Stops listening to the host and the clock, and takes the window down.
    void close() {
        // Returns once no call to the listener is under way: it uses this window.
        m_changes.reset();
        if (m_clock) g_source_remove(m_clock);
        m_clock = 0;
        for (guint& source : m_hintSources)
            if (source) g_source_remove(source);
        m_hintSources = {};
        // An idle callback queued by the host may still name this window; drain them.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (m_frameClock && m_frameHandler) g_signal_handler_disconnect(m_frameClock, m_frameHandler);
        m_frameClock = nullptr;
        m_frameHandler = 0;
        if (m_window) {
            rememberPlacement();
            GtkWidget* window = m_window;
            m_window = nullptr;
            g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                 nullptr);
            gtk_window_destroy(GTK_WINDOW(window));
        }
    }

    void build(GMainLoop* loop);
    void hostChanged() {
        // Pictures asked for ahead of a tick before this change show what it changed no more.
        ++m_generation;
        // Observers run on the host's threads; the window is redrawn on its own.
        if (m_changePending.exchange(true)) return;
        g_idle_add(
            [](gpointer self) -> gboolean {
                auto* window = static_cast<DesktopWindow*>(self);
                window->m_changePending = false;
                window->refresh();
                window->m_changeShownAt = g_get_monotonic_time();
                return G_SOURCE_REMOVE;
            },
            this);
    }

private:
    static void draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data);
    static void released(GtkGestureClick* gesture, int presses, double x, double y, gpointer data);
    static void buttonClicked(GtkButton* button, gpointer data);
    static void dragged(GtkGestureDrag* gesture, double x, double y, gpointer data);
    static void familyAction(GSimpleAction* action, GVariant* parameter, gpointer data);
    static void widgetAction(GSimpleAction* action, GVariant* parameter, gpointer data);
    static gboolean tick(gpointer data);

    void addArea(SurfaceKind kind, GtkWidget* parent);
    void showFamilies();
    // Asks for every surface as it is now, shows those there are, and redraws them.
    void refresh();
    // Asks the host for the surfaces' pixels as they are now, all at once; one that
    // shows nothing is left without (its shown empty).
    void fetch(const std::vector<SurfaceArea*>& surfaces);
    // Fetches the surfaces, then places and redraws them; changed: they are new
    // pictures of a change (not the clock's tick), whose first paint is logged.
    void show(const std::vector<SurfaceArea*>& surfaces, bool changed);
    bool wanted(const SurfaceArea& surface) const;
    // Sizes the surface's drawing, and names and places its buttons, as it was drawn.
    void place(SurfaceArea& surface);
    void followClock();
    void stopClock();
    // Sets the clock's next tick, just after the next whole second.
    void armClock();
    // Shows the moving surfaces as they are at this tick's second.
    void tickWith(const std::vector<SurfaceArea*>& moving);
    // Shows the pictures drawn for the surfaces, in the same order.
    void apply(const std::vector<SurfaceArea*>& areas, std::vector<Expected<FaceSurface>> drawn);
    void applyScheme(bool dark);
    // Says in the title and over the surfaces that the host is away, or back.
    void showReachability();
    void tap(SurfaceArea& surface, Point point);
    void focusChanged();
    // Keeps the window's content to the screen's height; taller, it scrolls.
    void limitToScreen();
    void applyWidgetMode();
    void rememberPlacement();
    void reportGeometry();
    void scheduleGeometryReport();

    SurfaceSource& m_source;
    DesktopOptions m_options;
    GtkWidget* m_window = nullptr;
    GMainLoop* m_loop = nullptr;
    GtkWidget* m_scroller = nullptr;
    GtkWidget* m_widgetBox = nullptr;
    std::vector<std::unique_ptr<SurfaceArea>> m_areas;  // island, lock screen, then the widgets
    std::string m_family;
    ChangeObservers::Subscription m_changes;
    bool m_hostReachable = true;
    bool m_widgetMode = false;
    // A drag that moved the window, so that its release is no tap.
    bool m_movedByDrag = false;
    guint m_clock = 0;
    std::array<guint, 2> m_hintSources{};
    std::atomic<bool> m_changePending{false};
    // A tick comes this long after the second it is for.
    static constexpr guint tickLateMs = 4;
    // Bumps with every change the host tells of.
    std::atomic<std::uint64_t> m_generation{0};
    // The moving surfaces' pictures for the next tick, asked for at the last one; the
    // source may answer after the window has gone.
    struct Ahead {
        std::mutex mutex;
        bool inFlight = false;
        std::uint64_t generation = 0;
        std::vector<SurfaceKind> kinds;
        int scale = 0;
        Date instant;
        std::optional<std::vector<Expected<FaceSurface>>> drawn;
    };
    std::shared_ptr<Ahead> m_ahead = std::make_shared<Ahead>();
    std::optional<bool> m_dark;
    std::string m_focusReported;
    bool m_ringShown = false;
    std::string m_reportedGeometry;
    bool m_reportPending = false;
    // For the debug line of a change's first paint: when the window had shown the change
    // and the next frame began (monotonic µs), so that the wait for GTK's frame clock
    // (a frame no sooner than a refresh interval after the last) is told from the window's work.
    gint64 m_changeShownAt = 0;
    gint64 m_frameBeganAt = 0;
    GdkFrameClock* m_frameClock = nullptr;
    gulong m_frameHandler = 0;
};

void DesktopWindow::build(GMainLoop* loop) {
    m_window = gtk_window_new();
    m_loop = loop;
    // Closing the window ends the run.
    g_signal_connect(m_window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                         static_cast<DesktopWindow*>(data)->rememberPlacement();
                         return FALSE;
                     }),
                     this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<DesktopWindow*>(data);
                         self->m_window = nullptr;
                         g_main_loop_quit(self->m_loop);
                     }),
                     this);
    gtk_window_set_title(GTK_WINDOW(m_window), m_options.title.c_str());
    // As large as what it shows (up to the screen's height), whichever surfaces are shown:
    // their sizes are the surfaces' own, so there is nothing to gain from another size.
    gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
    if (!m_options.iconFolder.empty())
        gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                       m_options.iconFolder.c_str());
    if (!m_options.iconName.empty())
        gtk_window_set_icon_name(GTK_WINDOW(m_window), m_options.iconName.c_str());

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

    // The menu, at the top right: the family shown, and whether the window is a widget.
    GMenu* menu = g_menu_new();
    GMenu* families = g_menu_new();
    g_menu_append(families, "Small", "win.family::small");
    g_menu_append(families, "Medium", "win.family::medium");
    g_menu_append(families, "Large", "win.family::large");
    g_menu_append(families, "All families", "win.family::all");
    g_menu_append_section(menu, "Widget family", G_MENU_MODEL(families));
    g_object_unref(families);
    GMenu* mode = g_menu_new();
    g_menu_append(mode, "Widget on the desktop", "win.widget");
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(mode));
    g_object_unref(mode);
    GtkWidget* menuButton = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(menuButton), "open-menu-symbolic");
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(menuButton), G_MENU_MODEL(menu));
    gtk_widget_set_tooltip_text(menuButton, "Widget family and widget mode");
    setAccessibleLabel(menuButton, "Window menu");
    gtk_widget_set_halign(menuButton, GTK_ALIGN_END);
    g_object_unref(menu);
    gtk_box_append(GTK_BOX(column), menuButton);

    m_family = m_options.family;
    GSimpleAction* family =
        g_simple_action_new_stateful("family", G_VARIANT_TYPE_STRING, g_variant_new_string(m_family.c_str()));
    g_signal_connect(family, "activate", G_CALLBACK(familyAction), this);
    m_widgetMode = m_options.widgetMode;
    GSimpleAction* widget =
        g_simple_action_new_stateful("widget", nullptr, g_variant_new_boolean(m_widgetMode));
    g_signal_connect(widget, "activate", G_CALLBACK(widgetAction), this);
    GSimpleActionGroup* actions = g_simple_action_group_new();
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(family));
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(widget));
    gtk_widget_insert_action_group(m_window, "win", G_ACTION_GROUP(actions));
    g_object_unref(actions);
    g_object_unref(family);
    g_object_unref(widget);

    const std::vector<SurfaceKind> offered = m_source.surfaces();
    const auto supports = [&](SurfaceKind kind) {
        return std::find(offered.begin(), offered.end(), kind) != offered.end();
    };
    if (m_source.device().hasDynamicIsland) addArea(SurfaceKind::dynamicIslandExpanded, column);
    addArea(SurfaceKind::lockScreen, column);
    m_widgetBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, surfaceSpacing);
    gtk_widget_set_halign(m_widgetBox, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(column), m_widgetBox);
    for (SurfaceKind kind : {SurfaceKind::systemSmall, SurfaceKind::systemMedium, SurfaceKind::systemLarge})
        if (supports(kind)) addArea(kind, m_widgetBox);

    // Scrolls when taller than the screen; otherwise as large as what it shows. Moving the
    // focus to a button out of sight scrolls it into view.
    m_scroller = gtk_scrolled_window_new();
    // As wide as the widest surface always; only the height is kept to the screen's.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(m_scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(m_scroller), TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(m_scroller), column);
    if (GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(m_scroller));
        viewport && GTK_IS_VIEWPORT(viewport))
        gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(viewport), TRUE);
    gtk_window_set_child(GTK_WINDOW(m_window), m_scroller);
    limitToScreen();
    for (GtkWidget* bar : {gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(m_scroller)),
                           gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(m_scroller))})
        for (GtkWidget* part = bar; part; part = gtk_widget_get_first_child(part))
            setAccessibleLabel(part, "Scroll the surfaces");
    // Scrolled, the surfaces stand elsewhere in the window without being drawn again.
    g_signal_connect_swapped(
        gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(m_scroller)), "value-changed",
        G_CALLBACK(+[](gpointer data) { static_cast<DesktopWindow*>(data)->scheduleGeometryReport(); }),
        this);

    // As a widget, a drag that starts off the buttons moves the window.
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
    g_signal_connect(drag, "drag-update", G_CALLBACK(dragged), this);
    gtk_widget_add_controller(column, GTK_EVENT_CONTROLLER(drag));

    g_signal_connect_swapped(
        m_window, "notify::focus-widget",
        G_CALLBACK(+[](gpointer data) { static_cast<DesktopWindow*>(data)->focusChanged(); }), this);
    g_signal_connect_swapped(
        m_window, "notify::focus-visible",
        G_CALLBACK(+[](gpointer data) { static_cast<DesktopWindow*>(data)->focusChanged(); }), this);
    if (m_options.debugLog)
        g_signal_connect_swapped(m_window, "realize", G_CALLBACK(+[](gpointer data) {
                                     auto* self = static_cast<DesktopWindow*>(data);
                                     self->m_frameClock = gtk_widget_get_frame_clock(self->m_window);
                                     if (!self->m_frameClock) return;
                                     self->m_frameHandler = g_signal_connect_swapped(
                                         self->m_frameClock, "before-paint", G_CALLBACK(+[](gpointer window) {
                                             static_cast<DesktopWindow*>(window)->m_frameBeganAt =
                                                 g_get_monotonic_time();
                                         }),
                                         self);
                                 }),
                                 this);
    // Once mapped, the window manager can be asked to place it and to keep it as a widget.
    g_signal_connect_swapped(m_window, "map", G_CALLBACK(+[](gpointer data) {
                                 auto* self = static_cast<DesktopWindow*>(data);
                                 GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(self->m_window));
                                 const WindowPlacement& placement = self->m_options.placement;
                                 if (placement.x && placement.y)
                                     moveX11Window(surface, *placement.x, *placement.y);
                                 self->applyWidgetMode();
                             }),
                             this);

    m_changes = m_source.subscribe([this](std::uint64_t) { hostChanged(); });
    showFamilies();
    refresh();
    m_changeShownAt = g_get_monotonic_time();
    if (m_widgetMode) {
        gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
        if (!isX11Display() && m_options.log)
            m_options.log(
                "widget mode needs an X11 display: here a window cannot ask to stay below the others or on "
                "every "
                "workspace, so it is an ordinary window");
    }
    gtk_window_present(GTK_WINDOW(m_window));
}

void DesktopWindow::addArea(SurfaceKind kind, GtkWidget* parent) {
    auto surface = std::make_unique<SurfaceArea>();
    surface->window = this;
    surface->kind = kind;
    // The drawing is an image to assistive technologies, described as the page describes it.
    surface->area =
        GTK_WIDGET(g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr));
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(surface->area), draw, surface.get(), nullptr);
    surface->overlay =
        GTK_WIDGET(g_object_new(GTK_TYPE_OVERLAY, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
    setAccessibleLabel(surface->overlay, surfaceTitle(kind));
    gtk_overlay_set_child(GTK_OVERLAY(surface->overlay), surface->area);
    gtk_widget_set_halign(surface->overlay, GTK_ALIGN_CENTER);
    gtk_widget_set_visible(surface->overlay, FALSE);

    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    g_signal_connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) {
                         static_cast<SurfaceArea*>(data)->window->m_movedByDrag = false;
                     }),
                     surface.get());
    g_signal_connect(click, "released", G_CALLBACK(released), surface.get());
    gtk_widget_add_controller(surface->area, GTK_EVENT_CONTROLLER(click));

    gtk_box_append(GTK_BOX(parent), surface->overlay);
    m_areas.push_back(std::move(surface));
}

void DesktopWindow::showFamilies() {
    const std::vector<SurfaceKind> shown = widgetSurfacesFor(m_family);
    for (const auto& surface : m_areas) {
        if (!isWidgetSurface(surface->kind)) continue;
        bool wanted = false;
        for (SurfaceKind kind : shown) wanted |= kind == surface->kind;
        if (!wanted) {
            surface->forget();
            place(*surface);
            gtk_widget_set_visible(surface->overlay, FALSE);
        }
    }
}

bool DesktopWindow::wanted(const SurfaceArea& surface) const {
    if (!isWidgetSurface(surface.kind)) return true;
    for (SurfaceKind kind : widgetSurfacesFor(m_family))
        if (kind == surface.kind) return true;
    return false;
}

void DesktopWindow::fetch(const std::vector<SurfaceArea*>& wanted) {
    // At the window's scale: the host draws the pixels GTK shows, one for one. The
    // surfaces of one scale are asked for together, in one request to the host.
    std::map<int, std::vector<SurfaceArea*>> byScale;
    for (SurfaceArea* surface : wanted)
        byScale[gtk_widget_get_scale_factor(surface->area)].push_back(surface);
    const Date now = m_source.now();
    for (const auto& [scale, areas] : byScale) {
        std::vector<SurfaceKind> kinds;
        for (const SurfaceArea* surface : areas) kinds.push_back(surface->kind);
        apply(areas, m_source.surfacesAt(kinds, now, scale));
    }
}

void DesktopWindow::apply(const std::vector<SurfaceArea*>& areas, std::vector<Expected<FaceSurface>> drawn) {
    for (std::size_t i = 0; i < areas.size(); ++i) {
        SurfaceArea& surface = *areas[i];
        Expected<FaceSurface> picture = i < drawn.size() ? std::move(drawn[i]) : Error{"not drawn"};
        cairo_surface_t* pixels = picture && picture->png ? decodePng(*picture->png) : nullptr;
        surface.forget();
        if (!pixels) {
            if (picture && m_options.log)
                m_options.log("the host's picture of " + std::string(surfaceShortName(surface.kind)) +
                              " does not decode");
            continue;
        }
        surface.shown = std::move(picture).value();
        surface.pixels = pixels;
        if (m_options.debugLog)
            m_options.debugLog("drew " + std::string(surfaceShortName(surface.kind)) + " " +
                               surface.shown->revision + ": " + surface.description());
    }
}

void DesktopWindow::place(SurfaceArea& surface) {
    if (surface.shown)
        gtk_widget_set_size_request(surface.area, static_cast<int>(std::ceil(surface.shown->size.width)),
                                    static_cast<int>(std::ceil(surface.shown->size.height)));
    const std::string description = surface.description();
    const std::string label =
        description.empty() ? surfaceTitle(surface.kind) : surfaceTitle(surface.kind) + ": " + description;
    // Told again only when it changed, since every change is an event to a screen reader.
    if (label != surface.label) {
        surface.label = label;
        setAccessibleLabel(surface.area, label);
    }
    const std::vector<FaceButton>& buttons = surface.buttons();
    // The widgets stay while the buttons do, so that the focus stays on the one it is on.
    while (surface.buttonWidgets.size() > buttons.size()) {
        gtk_overlay_remove_overlay(GTK_OVERLAY(surface.overlay), surface.buttonWidgets.back());
        surface.buttonWidgets.pop_back();
        surface.buttonNames.pop_back();
    }
    while (surface.buttonWidgets.size() < buttons.size()) {
        GtkWidget* button = gtk_button_new();
        gtk_widget_add_css_class(button, "surface-button");
        gtk_widget_set_halign(button, GTK_ALIGN_START);
        gtk_widget_set_valign(button, GTK_ALIGN_START);
        gtk_widget_set_cursor_from_name(button, "pointer");
        g_object_set_data(G_OBJECT(button), "button-index", GINT_TO_POINTER(surface.buttonWidgets.size()));
        g_signal_connect(button, "clicked", G_CALLBACK(buttonClicked), &surface);
        gtk_overlay_add_overlay(GTK_OVERLAY(surface.overlay), button);
        surface.buttonWidgets.push_back(button);
        surface.buttonNames.emplace_back();
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        GtkWidget* widget = surface.buttonWidgets[i];
        const Rect& frame = buttons[i].frame;
        const int left = static_cast<int>(std::round(frame.origin.x));
        const int top = static_cast<int>(std::round(frame.origin.y));
        gtk_widget_set_margin_start(widget, left);
        gtk_widget_set_margin_top(widget, top);
        gtk_widget_set_size_request(
            widget, std::max(1, static_cast<int>(std::round(frame.origin.x + frame.size.width)) - left),
            std::max(1, static_cast<int>(std::round(frame.origin.y + frame.size.height)) - top));
        if (buttons[i].name != surface.buttonNames[i]) {
            surface.buttonNames[i] = buttons[i].name;
            setAccessibleLabel(widget, buttons[i].name);
        }
    }
}

void DesktopWindow::refresh() {
    if (!m_window) return;
    const bool reachable = m_source.hostReachable();
    if (reachable != m_hostReachable) {
        m_hostReachable = reachable;
        showReachability();
    }
    // Gone, the host leaves the window as it was: its place, its size, its last pictures.
    if (!reachable) return stopClock();
    Expected<nlohmann::json> state = m_source.state(m_source.now());
    if (!state) return;
    std::map<std::string, nlohmann::json> listed;
    for (const nlohmann::json& entry : state->value("surfaces", nlohmann::json::array()))
        listed[entry.value("name", std::string())] = entry;
    std::vector<SurfaceArea*> stale;
    for (const auto& surface : m_areas) {
        const nlohmann::json& entry = listed[std::string(surfaceShortName(surface->kind))];
        const bool shown = wanted(*surface) && entry.is_object() && entry.value("shown", false);
        // Pixels are asked for only when the surface changed or moves with the clock.
        const bool current = shown && surface->shown && surface->pixels &&
                             surface->shown->revision == entry.value("revision", std::string()) &&
                             !surface->shown->timerDriven && !entry.value("timerDriven", false);
        if (shown && !current) {
            stale.push_back(surface.get());
        } else if (!shown && surface->shown) {
            surface->forget();
            place(*surface);
        }
        gtk_widget_set_visible(surface->overlay, shown);
    }
    show(stale, true);
    applyScheme(state->value("dark", false));
    followClock();
}

// Where each surface is, for people and tests that aim at it: told after a paint, when
// GTK has placed the surfaces, and only when something moved.
void DesktopWindow::scheduleGeometryReport() {
    // Several surfaces painted in one frame share a single report. It waits for an idle moment
    // instead of measuring in the middle of a paint.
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

// The host going away, or coming back, is told in the title and over every surface.
void DesktopWindow::showReachability() {
    const std::string title =
        m_hostReachable ? m_options.title : m_options.title + " (the widget host stopped)";
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
    if (m_options.log)
        m_options.log(m_hostReachable
                          ? "the widget host is back"
                          : "the widget host stopped; the window shows the surfaces again when it is back");
    for (const auto& surface : m_areas) {
        gtk_widget_queue_draw(surface->area);
        for (GtkWidget* button : surface->buttonWidgets) gtk_widget_set_sensitive(button, m_hostReachable);
    }
}

void DesktopWindow::stopClock() {
    if (m_clock) g_source_remove(m_clock);
    m_clock = 0;
}

void DesktopWindow::followClock() {
    bool moving = false;
    for (const auto& surface : m_areas) moving |= surface->shown && surface->shown->timerDriven;
    if (moving && !m_clock) {
        armClock();
    } else if (!moving && m_clock) {
        g_source_remove(m_clock);
        m_clock = 0;
    }
}

void DesktopWindow::armClock() {
    // Timer texts count in whole seconds: a tick just after each of the clock's keeps
    // them current.
    const double now = m_source.now().timeIntervalSince1970();
    const double wait = std::floor(now) + 1 - now;
    m_clock = g_timeout_add(static_cast<guint>(wait * 1000) + tickLateMs, tick, this);
}

gboolean DesktopWindow::tick(gpointer data) {
    auto* window = static_cast<DesktopWindow*>(data);
    window->m_clock = 0;
    if (!window->m_source.hostReachable()) return G_SOURCE_REMOVE;
    std::vector<SurfaceArea*> moving;
    for (const auto& surface : window->m_areas)
        if (surface->shown && surface->shown->timerDriven) moving.push_back(surface.get());
    if (moving.empty()) return G_SOURCE_REMOVE;
    window->tickWith(moving);
    window->armClock();
    return G_SOURCE_REMOVE;
}

void DesktopWindow::tickWith(const std::vector<SurfaceArea*>& moving) {
    const int scale = gtk_widget_get_scale_factor(moving.front()->area);
    std::vector<SurfaceKind> kinds;
    bool oneScale = true;
    for (const SurfaceArea* surface : moving) {
        kinds.push_back(surface->kind);
        oneScale &= gtk_widget_get_scale_factor(surface->area) == scale;
    }
    // The second this tick is for (it comes a little after it).
    const Date second = Date::fromTimeIntervalSince1970(
        std::floor(m_source.now().timeIntervalSince1970() + tickLateMs / 1000.0 / 2));
    std::optional<std::vector<Expected<FaceSurface>>> ready;
    {
        std::lock_guard lock(m_ahead->mutex);
        if (!m_ahead->inFlight && m_ahead->drawn && m_ahead->generation == m_generation.load() &&
            m_ahead->kinds == kinds && m_ahead->scale == scale && m_ahead->instant == second)
            ready = std::move(m_ahead->drawn);
        m_ahead->drawn.reset();
    }
    if (ready && oneScale) {
        apply(moving, std::move(*ready));
        for (SurfaceArea* surface : moving) {
            place(*surface);
            gtk_widget_queue_draw(surface->area);
            gtk_widget_set_visible(surface->overlay, surface->shown.has_value());
        }
    } else {
        show(moving, false);
    }
    if (!oneScale) return;
    // The next second's pictures, asked for now and kept for that tick: it then shows
    // them at once, and the window waits for the host at no tick.
    {
        std::lock_guard lock(m_ahead->mutex);
        if (m_ahead->inFlight) return;
        m_ahead->inFlight = true;
        m_ahead->generation = m_generation.load();
        m_ahead->kinds = kinds;
        m_ahead->scale = scale;
        m_ahead->instant = second.addingTimeInterval(1);
    }
    m_source.surfacesAt(kinds, second.addingTimeInterval(1), scale,
                        [ahead = m_ahead](std::vector<Expected<FaceSurface>> drawn) {
                            std::lock_guard lock(ahead->mutex);
                            ahead->drawn = std::move(drawn);
                            ahead->inFlight = false;
                        });
}

void DesktopWindow::show(const std::vector<SurfaceArea*>& surfaces, bool changed) {
    if (surfaces.empty()) return;
    if (changed)
        for (SurfaceArea* surface : surfaces) surface->drawn = false;
    fetch(surfaces);
    for (SurfaceArea* surface : surfaces) {
        place(*surface);
        gtk_widget_queue_draw(surface->area);
        gtk_widget_set_visible(surface->overlay, surface->shown.has_value());
    }
}

// The scheme of what is shown: the widget state's dark flag, else the activity's.
void DesktopWindow::applyScheme(bool scheme) {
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
    if (!surface->shown || !surface->pixels) return;
    // GTK's units are the surface's points; the host drew them at the pixels of one here.
    cairo_save(cr);
    cairo_scale(cr, 1 / surface->shown->scale, 1 / surface->shown->scale);
    cairo_set_source_surface(cr, surface->pixels, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    // The first frame painted with a picture the host sent on a change.
    const auto& debugLog = surface->window->m_options.debugLog;
    if (!surface->drawn && debugLog) {
        const DesktopWindow& window = *surface->window;
        const gint64 waited = std::max<gint64>(0, window.m_frameBeganAt - window.m_changeShownAt);
        char after[64];
        std::snprintf(after, sizeof after, " (the frame clock waited %.1f ms)", double(waited) / 1000);
        debugLog("painted " + std::string(surfaceShortName(surface->kind)) + " " + surface->shown->revision +
                 (window.m_changeShownAt ? after : ""));
    }
    surface->drawn = true;
    if (!surface->window->m_hostReachable) {
        // The last picture stays, dimmed, under the word that it is out of date.
        const Size size = surface->shown->size;
        cairo_save(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_rectangle(cr, 0, 0, size.width, size.height);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 13);
        const char* text = "Widget host stopped";
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text, &extents);
        cairo_move_to(cr, (size.width - extents.width) / 2 - extents.x_bearing,
                      (size.height - extents.height) / 2 - extents.y_bearing);
        cairo_show_text(cr, text);
        cairo_restore(cr);
    }
    surface->window->scheduleGeometryReport();

    // The ring around the button the keyboard is on, once the keyboard moved the focus.
    const DesktopWindow& window = *surface->window;
    GtkWindow* toplevel = GTK_WINDOW(window.m_window);
    if (!toplevel || !gtk_window_get_focus_visible(toplevel)) return;
    GtkWidget* focus = gtk_window_get_focus(toplevel);
    for (std::size_t i = 0; i < surface->buttonWidgets.size() && i < surface->buttons().size(); ++i) {
        if (surface->buttonWidgets[i] != focus) continue;
        const Rect frame = surface->buttons()[i].frame;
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

void DesktopWindow::released(GtkGestureClick*, int, double x, double y, gpointer data) {
    auto* surface = static_cast<SurfaceArea*>(data);
    if (surface->window->m_movedByDrag) return;
    surface->window->tap(*surface, {x, y});
}

void DesktopWindow::buttonClicked(GtkButton* button, gpointer data) {
    auto* surface = static_cast<SurfaceArea*>(data);
    const auto index =
        static_cast<std::size_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "button-index")));
    if (index >= surface->buttons().size()) return;
    // Pressed as a tap in the middle of the button is: the host hit-tests its own surface.
    const Rect frame = surface->buttons()[index].frame;
    surface->window->tap(*surface,
                         {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
}

void DesktopWindow::dragged(GtkGestureDrag* gesture, double x, double y, gpointer data) {
    auto* window = static_cast<DesktopWindow*>(data);
    if (!window->m_widgetMode || window->m_movedByDrag) return;
    GtkWidget* column = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    if (!gtk_drag_check_threshold(column, 0, 0, static_cast<int>(x), static_cast<int>(y))) return;
    double startX = 0, startY = 0;
    gtk_gesture_drag_get_start_point(gesture, &startX, &startY);
    graphene_point_t start;
    const graphene_point_t inColumn =
        GRAPHENE_POINT_INIT(static_cast<float>(startX), static_cast<float>(startY));
    if (!gtk_widget_compute_point(column, window->m_window, &inColumn, &start)) return;
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window->m_window), &offsetX, &offsetY);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window->m_window));
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
    if (!surface || !GDK_IS_TOPLEVEL(surface) || !event) return;
    window->m_movedByDrag = true;
    if (window->m_options.debugLog) window->m_options.debugLog("moving the widget by a drag");
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gdk_event_get_device(event), GDK_BUTTON_PRIMARY,
                            start.x + offsetX, start.y + offsetY, gdk_event_get_time(event));
}

void DesktopWindow::tap(SurfaceArea& surface, Point point) {
    char where[64];
    std::snprintf(where, sizeof where, "%g,%g", point.x, point.y);
    const std::string place = std::string(surfaceShortName(surface.kind)) + " at " + where;
    if (m_options.debugLog) m_options.debugLog("tap on " + place);
    // Carried out as `tovana tap --perform` carries it: the host hit-tests its own surface.
    m_source.tap(surface.kind, point, [log = m_options.log, place](TapOutcome outcome) {
        if (log && outcome.hit != TapOutcome::Hit::none) log("tap on " + place + ": " + outcome.summary());
    });
}

void DesktopWindow::focusChanged() {
    if (!m_window) return;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m_window));
    // The ring is drawn only once the keyboard moved the focus: a click that moves it, or
    // the focus moving while no ring shows, leaves the pictures as they are.
    const bool ring = gtk_window_get_focus_visible(GTK_WINDOW(m_window));
    const bool redraw = ring || m_ringShown;
    m_ringShown = ring;
    std::string focused;
    for (const auto& surface : m_areas) {
        if (redraw) gtk_widget_queue_draw(surface->area);
        for (std::size_t i = 0; i < surface->buttonWidgets.size() && i < surface->buttons().size(); ++i)
            if (surface->buttonWidgets[i] == focus)
                focused = commandName(surface->buttons()[i]) + " of " +
                          std::string(surfaceShortName(surface->kind));
    }
    if (!focused.empty() && focused != m_focusReported && m_options.debugLog)
        m_options.debugLog("focus on " + focused);
    m_focusReported = focused;
}

void DesktopWindow::limitToScreen() {
    // The screen's height, less what decorations and a panel may take.
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    if (g_list_model_get_n_items(monitors) == 0) return;
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    g_object_unref(monitor);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(m_scroller),
                                               std::max(geometry.height - screenReserve, 120));
}

void DesktopWindow::applyWidgetMode() {
    if (!m_window) return;
    gtk_window_set_decorated(GTK_WINDOW(m_window), m_widgetMode ? FALSE : TRUE);
    GdkDisplay* display = gdk_display_get_default();
    const bool clear = m_widgetMode && gdk_display_is_composited(display);
    if (clear)
        gtk_widget_add_css_class(m_window, "widgets-clear");
    else
        gtk_widget_remove_css_class(m_window, "widgets-clear");
    if (!gtk_widget_get_mapped(m_window)) return;
    // Asked once mapped, and once more when the window manager has surely taken the
    // window in: a request it receives before it manages the window is dropped.
    askForDesktopWidget(gtk_native_get_surface(GTK_NATIVE(m_window)), m_widgetMode);
    for (guint& source : m_hintSources)
        if (source) g_source_remove(source);
    m_hintSources[0] = g_timeout_add(
        300,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<DesktopWindow*>(data);
            self->m_hintSources[0] = 0;
            if (self->m_window)
                askForDesktopWidget(gtk_native_get_surface(GTK_NATIVE(self->m_window)), self->m_widgetMode);
            return G_SOURCE_REMOVE;
        },
        this);
}

void DesktopWindow::rememberPlacement() {
    if (!m_window || !m_options.placementChanged || !gtk_widget_get_realized(m_window)) return;
    WindowPlacement placement;
    if (const auto position = x11FramePosition(gtk_native_get_surface(GTK_NATIVE(m_window)))) {
        placement.x = position->first;
        placement.y = position->second;
    }
    m_options.placementChanged(placement);
}

void DesktopWindow::familyAction(GSimpleAction* action, GVariant* parameter, gpointer data) {
    auto* window = static_cast<DesktopWindow*>(data);
    const std::string family = g_variant_get_string(parameter, nullptr);
    if (widgetSurfacesFor(family).empty()) return;
    g_simple_action_set_state(action, g_variant_new_string(family.c_str()));
    window->m_family = family;
    window->showFamilies();
    window->refresh();
    window->m_changeShownAt = g_get_monotonic_time();
    if (window->m_options.familyChosen) window->m_options.familyChosen(family);
}

void DesktopWindow::widgetAction(GSimpleAction* action, GVariant*, gpointer data) {
    auto* window = static_cast<DesktopWindow*>(data);
    window->m_widgetMode = !window->m_widgetMode;
    g_simple_action_set_state(action, g_variant_new_boolean(window->m_widgetMode));
    window->applyWidgetMode();
    if (window->m_options.widgetModeChosen) window->m_options.widgetModeChosen(window->m_widgetMode);
}

void DesktopWindow::reportGeometry() {
    if (!m_options.debugLog || !m_window || !gtk_widget_get_realized(m_window)) return;
    // Only once every surface shown has been drawn where it now stands; the last draw asks again.
    for (const auto& surface : m_areas)
        if (surface->shown && !surface->drawn) return;
    // Points in the window's own surface: what a pointer on the window's X window sees.
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(m_window), &offsetX, &offsetY);
    std::string report;
    GdkSurface* native = gtk_native_get_surface(GTK_NATIVE(m_window));
    if (const std::optional<unsigned long> xid = x11WindowOf(native)) {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", *xid);
        report += std::string("window ") + id + " scale " +
                  std::to_string(gtk_widget_get_scale_factor(m_window)) + " size " +
                  std::to_string(gtk_widget_get_width(m_window)) + "x" +
                  std::to_string(gtk_widget_get_height(m_window)) + ";";
    }
    for (const auto& surface : m_areas) {
        if (!surface->shown || !gtk_widget_get_visible(surface->overlay)) continue;
        const graphene_point_t corner = GRAPHENE_POINT_INIT(0, 0);
        graphene_point_t origin;
        if (!gtk_widget_compute_point(surface->area, m_window, &corner, &origin)) continue;
        const Point at{origin.x + offsetX, origin.y + offsetY};
        report += std::string(" ") + std::string(surfaceShortName(surface->kind)) + " " +
                  describeRect({at, surface->shown->size});
        for (const FaceButton& button : surface->buttons())
            report += " " + commandName(button) + "@" +
                      describeRect(
                          {{at.x + button.frame.origin.x, at.y + button.frame.origin.y}, button.frame.size});
        report += ";";
    }
    if (report == m_reportedGeometry) return;
    m_reportedGeometry = report;
    m_options.debugLog("shown: " + report);
}

}  // namespace

// Turns a family name into surface kinds. An empty result means the name is unknown, which
// familyAction relies on to reject it. Whether the device supports a kind is not considered here;
// build leaves out the areas it lacks.
std::vector<SurfaceKind> widgetSurfacesFor(const std::string& family) {
    if (family == "small") return {SurfaceKind::systemSmall};
    if (family == "medium") return {SurfaceKind::systemMedium};
    if (family == "large") return {SurfaceKind::systemLarge};
    if (family == "all")
        return {SurfaceKind::systemSmall, SurfaceKind::systemMedium, SurfaceKind::systemLarge};
    return {};
}

// Also initialises GTK, which runDesktopWindow does not do itself, so this has to succeed first.
// It returns false where no display can be opened, instead of ending the process.
bool canOpenDesktopWindow() {
    return gtk_init_check();
}

int runDesktopWindow(SurfaceSource& source, const DesktopOptions& options, StopSignal& stop) {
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
        DesktopWindow window(source, options);
        window.build(loop);
        g_main_loop_run(loop);
        window.close();
    }
    g_main_loop_unref(loop);
    return 0;
}
