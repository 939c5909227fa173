// Writes large, realistic exchange files for benchmarks, deterministic from
// a seed: B-rep solids of many faces as exporters write them (every face
// with its own copies of the points, vertices, directions and edges it
// shares with its neighbours, so that a third to a half of all instances
// are duplicates), B-spline surfaces, colours per face, complex instances,
// statements spread over several lines, and an assembly that places its
// parts many times. Also writes the adversarial inputs of the benchmarks.
//
//   generate_step --kind cad --size-mb 200 --seed 1 --output big.stp
//   generate_step --kind star|cascade|identical|big-body|descending|collide --output x.stp
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

class Writer {
 public:
  explicit Writer(FILE* out) : out_(out) {}
  // Writes "#id=text" and returns the id. Long statements are wrapped after
  // commas, as several exporters do.
  int64_t add(const std::string& text) {
    const int64_t id = next_id_++;
    std::string line = "#" + std::to_string(id) + "=" + text;
    if (wrap_ && line.size() > 80) line = wrapped(line);
    line += '\n';
    fputs(line.c_str(), out_);
    written_ += line.size();
    ++instances_;
    return id;
  }
  void raw(const std::string& text) {
    fputs(text.c_str(), out_);
    written_ += text.size();
  }
  uint64_t written() const { return written_; }
  uint64_t instances() const { return instances_; }
  void set_wrap(bool wrap) { wrap_ = wrap; }

 private:
  static std::string wrapped(const std::string& line) {
    std::string out;
    size_t column = 0;
    bool in_string = false;
    for (const char c : line) {
      out += c;
      ++column;
      if (c == '\'') in_string = !in_string;
      if (c == ',' && !in_string && column > 70) {
        out += "\n  ";
        column = 2;
      }
    }
    return out;
  }
  FILE* out_;
  int64_t next_id_ = 1;
  uint64_t written_ = 0;
  uint64_t instances_ = 0;
  bool wrap_ = false;
};

std::string number(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.6f", value);
  // Exporters write "10." rather than "10.000000".
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

std::string point_text(double x, double y, double z) {
  return "CARTESIAN_POINT('',(" + number(x) + "," + number(y) + "," + number(z) + "));";
}

std::string ref(int64_t id) { return "#" + std::to_string(id); }

void header(Writer& w, const char* name) {
  w.raw("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('generated for benchmarks'),'2;1');\n");
  w.raw(std::string("FILE_NAME('") + name + "','2026-12-20T00:00:00',('bench'),(''),'generator','','');\n");
  w.raw("FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n");
}

void trailer(Writer& w) { w.raw("ENDSEC;\nEND-ISO-10303-21;\n"); }

struct Context {
  int64_t representation_context;
  int64_t product_context;
  int64_t definition_context;
};

Context write_contexts(Writer& w) {
  const int64_t application = w.add("APPLICATION_CONTEXT('core data for automotive mechanical design processes');");
  w.add("APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000," + ref(application) + ");");
  const int64_t product_context = w.add("PRODUCT_CONTEXT(''," + ref(application) + ",'mechanical');");
  const int64_t definition_context =
      w.add("PRODUCT_DEFINITION_CONTEXT('part definition'," + ref(application) + ",'design');");
  const int64_t length = w.add("( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );");
  const int64_t angle = w.add("( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );");
  const int64_t solid = w.add("( NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT() );");
  const int64_t uncertainty = w.add("UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07)," + ref(length) +
                                    ",'distance_accuracy_value','confusion accuracy');");
  // A complex instance spread over lines that begin with capitals.
  const int64_t context =
      w.add("( GEOMETRIC_REPRESENTATION_CONTEXT(3)\nGLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((" + ref(uncertainty) +
            "))\nGLOBAL_UNIT_ASSIGNED_CONTEXT((" + ref(length) + "," + ref(angle) + "," + ref(solid) +
            "))\nREPRESENTATION_CONTEXT('Context #1','3D Context with UNIT and UNCERTAINTY') );");
  return Context{context, product_context, definition_context};
}

// One face of a solid, written as a naive exporter does: all of its
// geometry anew, so that whatever it shares with its neighbours comes out
// twice, identical.
struct FaceWriter {
  Writer& w;
  std::mt19937_64& random;
  int64_t colour_style = 0;

  int64_t direction(double x, double y, double z) {
    return w.add("DIRECTION('',(" + number(x) + "," + number(y) + "," + number(z) + "));");
  }
  int64_t last_point = 0;
  int64_t vertex(const double* p) {
    last_point = w.add(point_text(p[0], p[1], p[2]));
    return w.add("VERTEX_POINT(''," + ref(last_point) + ");");
  }

  int64_t edge(int64_t start, int64_t end, int64_t origin, const double* from, const double* to, bool forward) {
    const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const int64_t dir = direction(d[0] / length, d[1] / length, d[2] / length);
    const int64_t vector = w.add("VECTOR(''," + ref(dir) + "," + number(length) + ");");
    const int64_t line = w.add("LINE(''," + ref(origin) + "," + ref(vector) + ");");
    const int64_t curve = w.add("EDGE_CURVE(''," + ref(start) + "," + ref(end) + "," + ref(line) + ",.T.);");
    return w.add("ORIENTED_EDGE('',*,*," + ref(curve) + (forward ? ",.T.);" : ",.F.);"));
  }

  int64_t surface(const double corners[4][3], const double* normal, bool spline) {
    if (!spline) {
      const int64_t origin = w.add(point_text(corners[0][0], corners[0][1], corners[0][2]));
      const int64_t axis = direction(normal[0], normal[1], normal[2]);
      const int64_t ref_dir = direction(normal[2] != 0 ? 1. : 0., normal[2] != 0 ? 0. : 1., 0.);
      const int64_t placement =
          w.add("AXIS2_PLACEMENT_3D(''," + ref(origin) + "," + ref(axis) + "," + ref(ref_dir) + ");");
      return w.add("PLANE(''," + ref(placement) + ");");
    }
    // Surfaces fitted one by one do not quite agree along their shared
    // boundaries: their control points differ in the last digits.
    std::uniform_real_distribution<double> fit_error(-2e-5, 2e-5);
    std::string grid = "(";
    for (int i = 0; i < 4; ++i) {
      grid += i ? ",(" : "(";
      for (int j = 0; j < 4; ++j) {
        double p[3];
        for (int k = 0; k < 3; ++k) {
          const double u = i / 3.0, v = j / 3.0;
          p[k] = (1 - u) * (1 - v) * corners[0][k] + u * (1 - v) * corners[1][k] + u * v * corners[2][k] +
                 (1 - u) * v * corners[3][k] + (i % 3 && j % 3 ? normal[k] * 0.5 : fit_error(random));
        }
        grid += (j ? "," : "") + ref(w.add(point_text(p[0], p[1], p[2])));
      }
      grid += ")";
    }
    grid += ")";
    return w.add("B_SPLINE_SURFACE_WITH_KNOTS('',3,3," + grid +
                 ",.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.);");
  }

  int64_t face(const double corners[4][3], const double* normal, bool spline) {
    int64_t vertices[4], points[4];
    for (int c = 0; c < 4; ++c) {
      vertices[c] = vertex(corners[c]);
      points[c] = last_point;
    }
    std::string edges = "(";
    for (int e = 0; e < 4; ++e) {
      const int a = e, b = (e + 1) % 4;
      // Both faces along an edge write it from its smaller end.
      const bool forward = std::lexicographical_compare(corners[a], corners[a] + 3, corners[b], corners[b] + 3);
      const int from = forward ? a : b, to = forward ? b : a;
      edges +=
          (e ? "," : "") + ref(edge(vertices[from], vertices[to], points[from], corners[from], corners[to], forward));
    }
    edges += ")";
    const int64_t loop = w.add("EDGE_LOOP(''," + edges + ");");
    const int64_t bound = w.add("FACE_OUTER_BOUND(''," + ref(loop) + ",.T.);");
    const int64_t id =
        w.add("ADVANCED_FACE('',(" + ref(bound) + ")," + ref(surface(corners, normal, spline)) + ",.T.);");
    style(id);
    return id;
  }

  // Every solid gets its own copy of the same colour chain.
  void style(int64_t item) {
    if (colour_style == 0) colour_style = colour_chain();
    w.add("STYLED_ITEM('color',(" + ref(colour_style) + ")," + ref(item) + ");");
  }

  int64_t colour_chain() {
    const int64_t colour = w.add("COLOUR_RGB('',0.8,0.8,0.8);");
    const int64_t fill_colour = w.add("FILL_AREA_STYLE_COLOUR(''," + ref(colour) + ");");
    const int64_t fill = w.add("FILL_AREA_STYLE('',(" + ref(fill_colour) + "));");
    const int64_t area = w.add("SURFACE_STYLE_FILL_AREA(" + ref(fill) + ");");
    const int64_t side = w.add("SURFACE_SIDE_STYLE('',(" + ref(area) + "));");
    const int64_t usage = w.add("SURFACE_STYLE_USAGE(.BOTH.," + ref(side) + ");");
    return w.add("PRESENTATION_STYLE_ASSIGNMENT((" + ref(usage) + "));");
  }
};

// A box of `cells` x `cells` faces per side, at a random place and size.
int64_t write_solid(Writer& w, std::mt19937_64& random, int cells) {
  std::uniform_real_distribution<double> where(-500.0, 500.0), size(5.0, 50.0);
  const double origin[3] = {where(random), where(random), where(random)};
  const double extent = size(random);
  // Uneven cells along each axis, shared by every side that spans it, so
  // that neighbouring faces still meet in the same points.
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  std::vector<double> cuts[3];
  for (auto& axis_cuts : cuts) {
    for (int k = 0; k <= cells; ++k) axis_cuts.push_back((k + (k > 0 && k < cells ? jitter(random) : 0.0)) / cells);
  }
  FaceWriter faces{w, random};
  std::string face_list = "(";
  bool first = true;
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      double normal[3] = {0, 0, 0};
      normal[axis] = side ? 1.0 : -1.0;
      const int u_axis = (axis + 1) % 3, v_axis = (axis + 2) % 3;
      for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
          double corners[4][3];
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          for (int c = 0; c < 4; ++c) {
            corners[c][axis] = origin[axis] + side * extent;
            corners[c][u_axis] = origin[u_axis] + extent * cuts[u_axis][static_cast<size_t>(i + du[c])];
            corners[c][v_axis] = origin[v_axis] + extent * cuts[v_axis][static_cast<size_t>(j + dv[c])];
          }
          const bool spline = (i + j) % 2 == 0;
          face_list += (first ? "" : ",") + ref(faces.face(corners, normal, spline));
          first = false;
        }
      }
    }
  }
  face_list += ")";
  const int64_t shell = w.add("CLOSED_SHELL(''," + face_list + ");");
  return w.add("MANIFOLD_SOLID_BREP(''," + ref(shell) + ");");
}

struct Part {
  int64_t definition;
  int64_t representation;
};

Part write_part(Writer& w, std::mt19937_64& random, const Context& context, int index) {
  const std::string name = "'Part " + std::to_string(index) + ", rev. A'";
  const int64_t product = w.add("PRODUCT(" + name + "," + name + ",'',(" + ref(context.product_context) + "));");
  const int64_t formation = w.add("PRODUCT_DEFINITION_FORMATION('',''," + ref(product) + ");");
  const int64_t definition =
      w.add("PRODUCT_DEFINITION('design',''," + ref(formation) + "," + ref(context.definition_context) + ");");
  const int64_t shape = w.add("PRODUCT_DEFINITION_SHAPE('',''," + ref(definition) + ");");
  std::string solids = "(";
  const int count = 1 + static_cast<int>(random() % 3);
  for (int s = 0; s < count; ++s)
    solids += (s ? "," : "") + ref(write_solid(w, random, 2 + static_cast<int>(random() % 4)));
  solids += ")";
  const int64_t representation =
      w.add("ADVANCED_BREP_SHAPE_REPRESENTATION(''," + solids + "," + ref(context.representation_context) + ");");
  w.add("SHAPE_DEFINITION_REPRESENTATION(" + ref(shape) + "," + ref(representation) + ");");
  return Part{definition, representation};
}

// Places parts in an assembly, each several times.
void write_assembly(Writer& w, std::mt19937_64& random, const Context& context, const std::vector<Part>& parts) {
  const int64_t product = w.add("PRODUCT('Assembly','Assembly','',(" + ref(context.product_context) + "));");
  const int64_t formation = w.add("PRODUCT_DEFINITION_FORMATION('',''," + ref(product) + ");");
  const int64_t assembly =
      w.add("PRODUCT_DEFINITION('design',''," + ref(formation) + "," + ref(context.definition_context) + ");");
  const int64_t origin = w.add(point_text(0, 0, 0));
  const int64_t z = w.add("DIRECTION('',(0.,0.,1.));");
  const int64_t x = w.add("DIRECTION('',(1.,0.,0.));");
  const int64_t frame = w.add("AXIS2_PLACEMENT_3D(''," + ref(origin) + "," + ref(z) + "," + ref(x) + ");");
  const int64_t assembly_shape =
      w.add("SHAPE_REPRESENTATION('',(" + ref(frame) + ")," + ref(context.representation_context) + ");");
  int occurrence = 0;
  for (const Part& part : parts) {
    const int copies = 2 + static_cast<int>(random() % 6);
    for (int c = 0; c < copies; ++c) {
      std::uniform_real_distribution<double> offset(-1000, 1000);
      const int64_t place_origin = w.add(point_text(offset(random), offset(random), 0));
      const int64_t place_z = w.add("DIRECTION('',(0.,0.,1.));");
      const int64_t place_x = w.add("DIRECTION('',(1.,0.,0.));");
      const int64_t placement =
          w.add("AXIS2_PLACEMENT_3D(''," + ref(place_origin) + "," + ref(place_z) + "," + ref(place_x) + ");");
      const int64_t transform = w.add("ITEM_DEFINED_TRANSFORMATION(''," + ref(frame) + "," + ref(placement) + ");");
      const std::string id = "'NAUO" + std::to_string(++occurrence) + "'";
      const int64_t usage = w.add("NEXT_ASSEMBLY_USAGE_OCCURRENCE(" + id + ",'',''," + ref(assembly) + "," +
                                  ref(part.definition) + ",$);");
      const int64_t usage_shape = w.add("PRODUCT_DEFINITION_SHAPE('',''," + ref(usage) + ");");
      const int64_t relationship = w.add("( REPRESENTATION_RELATIONSHIP('',''," + ref(part.representation) + "," +
                                         ref(assembly_shape) + ")\nREPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" +
                                         ref(transform) + ")\nSHAPE_REPRESENTATION_RELATIONSHIP() );");
      w.add("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + ref(relationship) + "," + ref(usage_shape) + ");");
    }
  }
}

void write_cad(Writer& w, uint64_t target_bytes, uint64_t seed) {
  std::mt19937_64 random(seed);
  header(w, "cad.stp");
  const Context context = write_contexts(w);
  std::vector<Part> parts;
  w.set_wrap(true);
  for (int index = 1; w.written() < target_bytes; ++index) {
    // Some exporters wrap long statements over several lines, some do not.
    w.set_wrap(index % 3 == 0);
    parts.push_back(write_part(w, random, context, index));
  }
  w.set_wrap(false);
  write_assembly(w, random, context, parts);
  trailer(w);
}

// One instance holding a million references to points that all merge into one.
void write_star(Writer& w, int count) {
  header(w, "star.stp");
  std::string list = "POLYLINE('',(";
  for (int i = 0; i < count; ++i) list += (i ? "," : "") + ref(w.add("CARTESIAN_POINT('',(0.,0.,0.));"));
  w.add(list + "));");
  trailer(w);
}

// Two identical copies of a tree, written leaves first: every merge of two
// children makes their parents identical.
void write_cascade(Writer& w, int nodes) {
  header(w, "cascade.stp");
  for (int copy = 0; copy < 2; ++copy) {
    std::vector<int64_t> level;
    for (int i = 0; i < nodes / 2; ++i) level.push_back(w.add("CARTESIAN_POINT('',(" + number(i) + ",0.,0.));"));
    while (level.size() > 1) {
      std::vector<int64_t> parents;
      for (size_t i = 0; i + 1 < level.size(); i += 2) {
        parents.push_back(w.add("NODE('',(" + ref(level[i]) + "," + ref(level[i + 1]) + "));"));
      }
      if (level.size() % 2) parents.push_back(level.back());
      level = parents;
    }
  }
  trailer(w);
}

void write_identical(Writer& w, int count) {
  header(w, "identical.stp");
  for (int i = 0; i < count; ++i) w.add("DIRECTION('',(0.,0.,1.));");
  trailer(w);
}

// One body of about 50 MB: a point list whose points merge.
void write_big_body(Writer& w, uint64_t bytes) {
  header(w, "big-body.stp");
  std::vector<int64_t> points;
  for (int i = 0; i < 2000; ++i) points.push_back(w.add(point_text(i % 1000, 0, 0)));
  std::string list = "POLYLINE('big',(";
  for (size_t i = 0; list.size() < bytes; ++i) list += (i ? "," : "") + ref(points[i % points.size()]);
  w.add(list + "));");
  trailer(w);
}

// Parents first, each naming one of many identical points, the first
// parent the last point: a merge that takes each row after the rows it
// names meets the identical points from the last to the first, and each
// new first one takes over every reference gathered so far.
void write_descending(Writer& w, int count) {
  header(w, "descending.stp");
  const int64_t first = w.add("GEOMETRIC_REPRESENTATION_CONTEXT(3);");
  const int64_t last_point = first + 2 * int64_t{count};
  for (int p = 0; p < count; ++p) w.add("VERTEX_POINT('" + number(p) + "'," + ref(last_point - p) + ");");
  for (int p = 0; p < count; ++p) w.add("CARTESIAN_POINT('',(0.,0.,0.));");
  trailer(w);
}

// Distinct bodies of one length that differ only in their middle: the kind
// of input that defeats a hash looking at lengths, ends or samples.
void write_collide(Writer& w, int count) {
  header(w, "collide.stp");
  const std::string pad(100, 'X');
  for (int i = 0; i < count; ++i) {
    char middle[16];
    snprintf(middle, sizeof middle, "%08d", i);
    w.add("DESCRIPTIVE_REPRESENTATION_ITEM('" + pad + middle + pad + "','');");
  }
  trailer(w);
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind = "cad", output;
  double size_mb = 10;
  uint64_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--kind")
      kind = argv[i + 1];
    else if (option == "--size-mb")
      size_mb = std::atof(argv[i + 1]);
    else if (option == "--seed")
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--output")
      output = argv[i + 1];
  }
  if (output.empty()) {
    fprintf(
        stderr,
        "usage: generate_step [--kind cad|star|cascade|identical|big-body|descending|collide] [--size-mb N] [--seed N] "
        "--output FILE\n");
    return 2;
  }
  FILE* out = fopen(output.c_str(), "wb");
  if (!out) {
    perror(output.c_str());
    return 1;
  }
  static char buffer[1 << 20];
  setvbuf(out, buffer, _IOFBF, sizeof buffer);
  Writer w(out);
  if (kind == "cad")
    write_cad(w, static_cast<uint64_t>(size_mb * 1e6), seed);
  else if (kind == "star")
    write_star(w, 1000000);
  else if (kind == "cascade")
    write_cascade(w, 100000);
  else if (kind == "identical")
    write_identical(w, 1000000);
  else if (kind == "big-body")
    write_big_body(w, 50000000);
  else if (kind == "descending")
    write_descending(w, 1000000);
  else if (kind == "collide")
    write_collide(w, 1000000);
  else {
    fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
  }
  if (fclose(out) != 0) {
    perror(output.c_str());
    return 1;
  }
  printf("%s: %" PRIu64 " bytes, %" PRIu64 " instances\n", output.c_str(), w.written(), w.instances());
  return 0;
}
