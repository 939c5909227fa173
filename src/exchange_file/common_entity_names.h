// The entity names that a parsed body holds as a one-byte code (see
// name_codes.h). Why these: they are the names every B-rep exporter writes
// for nearly every instance, the topology and geometry of ISO 10303-42 and
// the presentation of a styled face, so a fixed list of them covers most
// rows of any solid model; a name it lacks only stays as it was written.
// No name here holds "PRODUCT_DEFINITION" or "SHAPE_REPRESENTATION", so the
// rule that such rows never merge still sees them in the coded bodies.
// A name's place in the list is its code; codes live only inside a run,
// and nothing written holds one.
#ifndef P21DEDUP_COMMON_ENTITY_NAMES_H
#define P21DEDUP_COMMON_ENTITY_NAMES_H

#include <array>
#include <string_view>

namespace p21dedup {

inline constexpr std::array<std::string_view, 38> kCommonEntityNames = {
    // Geometry: points, directions, placements, curves and surfaces.
    "CARTESIAN_POINT",
    "DIRECTION",
    "VECTOR",
    "AXIS1_PLACEMENT",
    "AXIS2_PLACEMENT_2D",
    "AXIS2_PLACEMENT_3D",
    "LINE",
    "CIRCLE",
    "ELLIPSE",
    "B_SPLINE_CURVE_WITH_KNOTS",
    "PCURVE",
    "SURFACE_CURVE",
    "SEAM_CURVE",
    "PLANE",
    "CYLINDRICAL_SURFACE",
    "CONICAL_SURFACE",
    "SPHERICAL_SURFACE",
    "TOROIDAL_SURFACE",
    "SURFACE_OF_REVOLUTION",
    "SURFACE_OF_LINEAR_EXTRUSION",
    "B_SPLINE_SURFACE_WITH_KNOTS",
    // Topology of a boundary representation.
    "VERTEX_POINT",
    "EDGE_CURVE",
    "ORIENTED_EDGE",
    "EDGE_LOOP",
    "FACE_BOUND",
    "FACE_OUTER_BOUND",
    "ADVANCED_FACE",
    "CLOSED_SHELL",
    "MANIFOLD_SOLID_BREP",
    // The presentation of a styled item, written once for each coloured face.
    "STYLED_ITEM",
    "PRESENTATION_STYLE_ASSIGNMENT",
    "SURFACE_STYLE_USAGE",
    "SURFACE_SIDE_STYLE",
    "SURFACE_STYLE_FILL_AREA",
    "FILL_AREA_STYLE",
    "FILL_AREA_STYLE_COLOUR",
    "COLOUR_RGB",
};

}  // namespace p21dedup

#endif
