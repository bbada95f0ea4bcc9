/*
 * Maps each C library type to its own release call through stateless deleters, which unique_ptr
 * runs only on a non-null pointer; a handle adopts the reference its create call returned and adds
 * none.
 */
#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <pango/pango.h>

#include <memory>

// Owning handles for the few cairo and pango objects the renderer keeps, so that no
// path out of a function forgets a release.
struct GObjectRelease {
    // Drops one reference, so a context lives on while a layout made from it remains. For objects
    // on the shared font map this must run under PangoFontContext::lock(), so declare the lock
    // before the handles.
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct PangoFontDescriptionRelease {
    // Descriptions have no reference count: this frees outright, which is fine after
    // pango_layout_set_font_description because the layout keeps a copy.
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
struct PangoAttrListRelease {
    // A layout given the list holds its own reference, so the list outlives this handle.
    void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};
struct CairoRelease {
    // A cairo context references its target surface, so the two handles may go in either order.
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct CairoSurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoFontOptionsRelease {
    void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

using PangoFontMapPtr = std::unique_ptr<PangoFontMap, GObjectRelease>;
using PangoContextPtr = std::unique_ptr<PangoContext, GObjectRelease>;
using PangoLayoutPtr = std::unique_ptr<PangoLayout, GObjectRelease>;
using PangoFontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoFontDescriptionRelease>;
using PangoAttrListPtr = std::unique_ptr<PangoAttrList, PangoAttrListRelease>;
using CairoPtr = std::unique_ptr<cairo_t, CairoRelease>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;
using CairoFontOptionsPtr = std::unique_ptr<cairo_font_options_t, CairoFontOptionsRelease>;
