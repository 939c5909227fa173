// Real producer, real consumer: models built with a geometry kernel, written
// with its STEP writer, shrunk by p21dedup, and read back by the kernel to
// the same model: the same solids with the same topology, the same volumes,
// areas and bounding boxes to the last bit, the same names, colours and
// layers, and fewer instances.
#include <gtest/gtest.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_PointsToBSplineSurface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TColStd_SequenceOfHAsciiString.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gp_Trsf.hxx>
#include <optional>
#include <tuple>

#include "support/reference_integrity.h"
#include "support/tool_process.h"

namespace p21dedup::testing {
namespace {

// One shape with what is written alongside it. Without a colour or with an empty layer,
// write_model sets none and the round trip expects none.
struct Part {
  Part(std::string name, TopoDS_Shape shape, std::optional<Quantity_Color> colour = {}, std::string layer = {},
       int placements = 0)
      : name(std::move(name)),
        shape(std::move(shape)),
        colour(colour),
        layer(std::move(layer)),
        placements(placements) {}
  std::string name;
  TopoDS_Shape shape;
  std::optional<Quantity_Color> colour;
  std::string layer;
  int placements;  // copies placed in an assembly; 0 for a free part
};

struct Model {
  std::string name;
  std::vector<Part> parts;
};

// --- building models ------------------------------------------------------

TopoDS_Shape filleted_cylinder() {
  TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(10.0, 30.0).Shape();
  BRepFilletAPI_MakeFillet fillet(cylinder);
  // The explorer walks the edges face by face, so an edge shared by two faces comes up more than
  // once. A degenerated edge has collapsed to a point and has nothing to round.
  for (TopExp_Explorer edges(cylinder, TopAbs_EDGE); edges.More(); edges.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges.Current());
    if (!BRep_Tool::Degenerated(edge)) fillet.Add(2.0, edge);
  }
  return fillet.Shape();
}

TopoDS_Shape bspline_face() {
  // The grid counts from 1 to 6 both ways. GeomAPI_PointsToBSplineSurface fits a surface to these
  // points, so they are not its control points. x and y run from 10 to 60, and z stays between -8
  // and 8.
  TColgp_Array2OfPnt poles(1, 6, 1, 6);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) poles(i, j) = gp_Pnt(i * 10.0, j * 10.0, std::sin(i * 0.7) * std::cos(j * 0.5) * 8.0);
  }
  const Handle(Geom_BSplineSurface) surface = GeomAPI_PointsToBSplineSurface(poles).Surface();
  // The result is a bare face with no solid around it, the case that faces_without_solid exists
  // for.
  return BRepBuilderAPI_MakeFace(surface, 1e-6).Shape();
}

TopoDS_Shape boolean_cut() {
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(40.0, 40.0, 20.0).Shape();
  // The cylinder runs from z = -5 to 25 while the box ends at 0 and 20. Sticking out by 5 at both
  // ends, it cuts right through and no end face coincides with a face of the box.
  const TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(20, 20, -5), gp::DZ()), 8.0, 30.0).Shape();
  return BRepAlgoAPI_Cut(box, hole).Shape();
}

// A prism over a polygon of many sides: a closed shell of many faces.
TopoDS_Shape many_faced_prism(int sides) {
  BRepBuilderAPI_MakePolygon polygon;
  for (int k = 0; k < sides; ++k) {
    // k stops before sides, so the first corner is not added twice; Close draws the last edge back
    // to it. With 120 sides the corners stand 3 degrees apart, and the prism gets 120 side faces
    // and two ends.
    const double angle = 2 * M_PI * k / sides;
    polygon.Add(gp_Pnt(25 * std::cos(angle), 25 * std::sin(angle), 0));
  }
  polygon.Close();
  const TopoDS_Face base = BRepBuilderAPI_MakeFace(polygon.Wire()).Face();
  return BRepPrimAPI_MakePrism(base, gp_Vec(0, 0, 15)).Shape();
}

// Two boxes side by side that touch along a face: merging may make them
// share vertices and edges, which must not change either solid.
TopoDS_Shape touching_boxes() {
  // A compound only groups the boxes and does not fuse them, so they remain two solids, each with
  // its own copy of the four corners at x = 10.
  TopoDS_Compound compound;
  BRep_Builder builder;
  builder.MakeCompound(compound);
  builder.Add(compound, BRepPrimAPI_MakeBox(10.0, 10.0, 10.0).Shape());
  builder.Add(compound, BRepPrimAPI_MakeBox(gp_Pnt(10, 0, 0), 10.0, 10.0, 10.0).Shape());
  return compound;
}

// The compressed-file test takes the last entry, so the assembly belongs at the end. It is the
// only model with placed copies: 12 screws and 2 plates, 14 components in all. The odd names hold
// commas, quotes, "#1" and brackets, characters that also have a meaning in STEP syntax, so a tool
// that looked for references inside strings would damage them.
std::vector<Model> models() {
  const Quantity_Color red(0.8, 0.1, 0.1, Quantity_TOC_RGB), grey(0.6, 0.6, 0.6, Quantity_TOC_RGB);
  return {
      {"box", {{"Box", BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape()}}},
      {"filleted cylinder", {{"Filleted cylinder", filleted_cylinder(), red}}},
      {"sphere", {{"Sphere", BRepPrimAPI_MakeSphere(15.0).Shape(), grey, "Layer 1"}}},
      {"torus", {{"Torus", BRepPrimAPI_MakeTorus(20.0, 5.0).Shape()}}},
      {"b-spline surface", {{"Surface", bspline_face(), red}}},
      {"boolean cut", {{"Block with hole", boolean_cut(), grey, "Machined"}}},
      {"many faces", {{"Prism", many_faced_prism(120), red}}},
      {"touching solids", {{"Two boxes", touching_boxes()}}},
      {"odd names",
       {{"Part, with commas, and blanks", BRepPrimAPI_MakeBox(5.0, 5.0, 5.0).Shape(), red},
        {"It's #1, the 'first' one", BRepPrimAPI_MakeBox(6.0, 5.0, 5.0).Shape(), grey, "Layer #2, it's"},
        {"Part #2 (spare)", BRepPrimAPI_MakeBox(7.0, 5.0, 5.0).Shape()}}},
      {"assembly", {{"Screw M3", filleted_cylinder(), grey, "Fasteners", 12}, {"Plate", boolean_cut(), red, "", 2}}},
  };
}

// The ASSERT macros need a function that returns void, so a failure is reported through the test
// framework and ends this function only.
void write_model(const Model& model, const std::string& path) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
  const Handle(XCAFDoc_LayerTool) layers = XCAFDoc_DocumentTool::LayerTool(document->Main());
  std::optional<TDF_Label> assembly;
  for (const Part& part : model.parts) {
    // With false, a compound is kept as one part. Otherwise the two touching boxes would be split
    // up into an assembly of their own.
    const TDF_Label label = shapes->AddShape(part.shape, false);
    // The true makes the constructor read the bytes as UTF-8.
    TDataStd_Name::Set(label, TCollection_ExtendedString(part.name.c_str(), true));
    if (part.colour) colours->SetColor(label, *part.colour, XCAFDoc_ColorGen);
    if (!part.layer.empty()) layers->SetLayer(label, TCollection_ExtendedString(part.layer.c_str(), true));
    // A part without placements stays a free shape at the top of the document.
    if (part.placements == 0) continue;
    // The assembly is made at the first placed part and shared by those that follow, so a model of
    // free parts gets none.
    if (!assembly) {
      assembly = shapes->NewShape();
      TDataStd_Name::Set(*assembly, TCollection_ExtendedString(("Assembly of " + model.name).c_str(), true));
    }
    for (int copy = 0; copy < part.placements; ++copy) {
      gp_Trsf place;
      // Copies step 40 along x and cycle through three rows along y: copy 4 lands at (160, 25, 0).
      // Different places give the solids different bounding boxes, so a lost or swapped placement
      // shows.
      place.SetTranslation(gp_Vec(copy * 40.0, (copy % 3) * 25.0, 0));
      // The component refers to the part's label instead of holding a second shape, so 12 screws
      // share one definition.
      shapes->AddComponent(*assembly, label, TopLoc_Location(place));
    }
  }
  // Rebuilds the assembly's compound from its components, so it has to follow the last
  // AddComponent and come before the transfer.
  shapes->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  // The modes steer what Transfer carries over and must be set before it; without them the
  // colours, names and layers would not be certain to reach the file.
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  writer.SetLayerMode(true);
  ASSERT_TRUE(writer.Transfer(document, STEPControl_AsIs)) << model.name;
  ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone) << model.name;
}

// --- reading them back ----------------------------------------------------

struct SolidFacts {
  int shells, faces, edges, vertices;
  double volume, area;
  double box[6];
  // Both comparisons go through this one tuple, so order and equality agree. Doubles are compared
  // without a tolerance: counts decide first, then volume, area and box.
  auto key() const {
    return std::make_tuple(shells, faces, edges, vertices, volume, area, box[0], box[1], box[2], box[3], box[4],
                           box[5]);
  }
  bool operator<(const SolidFacts& other) const { return key() < other.key(); }
  bool operator==(const SolidFacts& other) const { return key() == other.key(); }
};

// The map keeps a shape once however many parents share it, whatever its orientation. A box
// therefore has 12 edges and 8 vertices, where an explorer would meet each edge twice. A merge
// that joined or split topology would change these numbers.
int count(const TopoDS_Shape& shape, TopAbs_ShapeEnum type) {
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(shape, type, map);
  return map.Extent();
}

SolidFacts facts_of(const TopoDS_Shape& solid) {
  SolidFacts facts{count(solid, TopAbs_SHELL),
                   count(solid, TopAbs_FACE),
                   count(solid, TopAbs_EDGE),
                   count(solid, TopAbs_VERTEX),
                   0,
                   0,
                   {}};
  GProp_GProps volume, area;
  BRepGProp::VolumeProperties(solid, volume);
  BRepGProp::SurfaceProperties(solid, area);
  // With unit density, Mass is the volume after VolumeProperties and the area after
  // SurfaceProperties: about 6000 and 2200 for the 10 by 20 by 30 box.
  facts.volume = volume.Mass();
  facts.area = area.Mass();
  Bnd_Box box;
  BRepBndLib::Add(solid, box);
  // Get fills in the three minima, then the three maxima. The box is widened by the shape's
  // tolerances, which does no harm because both files are measured the same way.
  box.Get(facts.box[0], facts.box[1], facts.box[2], facts.box[3], facts.box[4], facts.box[5]);
  return facts;
}

std::string colour_text(const Quantity_Color& colour) {
  // Seventeen significant digits tell any two doubles apart. One number takes at most 24
  // characters, so three with two blanks and the end mark need 75 bytes.
  char text[96];
  snprintf(text, sizeof text, "%.17g %.17g %.17g", colour.Red(), colour.Green(), colour.Blue());
  return text;
}

struct ReadModel {
  std::vector<SolidFacts> solids;  // of every placed solid, sorted
  int faces_without_solid = 0;
  std::vector<std::string> names;    // of every shape label, sorted
  std::vector<std::string> colours;  // label name and colour, sorted
  std::vector<std::string> layers;
};

// A label without a name gives "" and keeps its place in the list, so a name lost on the way shows
// as a difference.
std::string name_of(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
  return TCollection_AsciiString(name->Get()).ToCString();
}

// Returns a value, so failures here are EXPECTs: a file that cannot be read is reported and the
// model comes back with whatever was found.
ReadModel read_model(const std::string& path) {
  ReadModel model;
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetLayerMode(true);
  EXPECT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone) << path;
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  EXPECT_TRUE(reader.Transfer(document)) << path;
  const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
  const Handle(XCAFDoc_LayerTool) layers = XCAFDoc_DocumentTool::LayerTool(document->Main());

  TDF_LabelSequence free_shapes;
  // Free shapes are those that no assembly uses. Exploring an assembly from its top meets its
  // parts at their places, so a part placed 12 times adds its solids 12 times, each with its own
  // box.
  shapes->GetFreeShapes(free_shapes);
  for (int i = 1; i <= free_shapes.Length(); ++i) {
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(free_shapes.Value(i));
    for (TopExp_Explorer solids(shape, TopAbs_SOLID); solids.More(); solids.Next()) {
      model.solids.push_back(facts_of(solids.Current()));
    }
    // The third argument skips faces that lie inside a solid, so only loose surfaces are counted.
    for (TopExp_Explorer faces(shape, TopAbs_FACE, TopAbs_SOLID); faces.More(); faces.Next()) {
      ++model.faces_without_solid;
    }
  }
  TDF_LabelSequence all;
  // Unlike the free shapes, this list also holds the parts an assembly uses, each once however
  // often it is placed.
  shapes->GetShapes(all);
  for (int i = 1; i <= all.Length(); ++i) {
    const TDF_Label label = all.Value(i);
    model.names.push_back(name_of(label));
    // Colours sit on the shape of a label or on its faces.
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
    // The map numbers the faces from 1 in the order they are met. That number goes into the colour
    // text, so faces that changed order under different colours would show as a difference.
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    for (const XCAFDoc_ColorType type : {XCAFDoc_ColorGen, XCAFDoc_ColorSurf, XCAFDoc_ColorCurv}) {
      Quantity_Color colour;
      // The label is asked first and its shape second, and a colour found by either gives one
      // entry, so it does not matter where the reader stored it.
      if (colours->GetColor(label, type, colour) || colours->GetColor(shape, type, colour)) {
        model.colours.push_back(name_of(label) + ": " + std::to_string(type) + " " + colour_text(colour));
      }
      for (int f = 1; f <= faces.Extent(); ++f) {
        if (colours->GetColor(faces(f), type, colour)) {
          model.colours.push_back(name_of(label) + " face " + std::to_string(f) + ": " + std::to_string(type) + " " +
                                  colour_text(colour));
        }
      }
    }
  }
  TDF_LabelSequence layer_labels;
  layers->GetLayerLabels(layer_labels);
  for (int i = 1; i <= layer_labels.Length(); ++i) {
    TCollection_ExtendedString layer;
    layers->GetLayer(layer_labels.Value(i), layer);
    model.layers.push_back(TCollection_AsciiString(layer).ToCString());
  }
  // Sorting takes the order of labels out of the comparison. Repeated entries stay, so the number
  // of equal solids or names still has to match.
  std::sort(model.solids.begin(), model.solids.end());
  std::sort(model.names.begin(), model.names.end());
  std::sort(model.colours.begin(), model.colours.end());
  std::sort(model.layers.begin(), model.layers.end());
  return model;
}

// The fixture holds no state. The messenger belongs to the whole process, so silencing it once
// before the first test is enough.
class RoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The kernel reports its progress on the console; the tests need none of it.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
  }
};

TEST_F(RoundTrip, KernelReadsTheShrunkFileAsTheSameModel) {
  ScratchFolder folder;
  int models_checked = 0;
  for (const Model& model : models()) {
    SCOPED_TRACE(model.name);
    // The names are the same for each model, so from the second one on both files exist already
    // and are written over.
    const std::string before = folder.path("before.stp");
    const std::string after = folder.path("after.stp");
    write_model(model, before);
    const ToolResult run = run_tool({"--input", before, "--output", after});
    ASSERT_EQ(run.exit_status, 0) << run.standard_output;
    ASSERT_EQ(run.standard_output, "file written successfully\n");

    const std::string input_text = read_file(before), output_text = read_file(after);
    // Checked on the text itself, so a reference to a dropped instance is found even if the kernel
    // would read past it.
    EXPECT_EQ(dangling_references(input_text, output_text), std::vector<std::string>{});
    const size_t instances_before = instance_count(input_text), instances_after = instance_count(output_text);
    // A smaller count is demanded only where the input has something to merge. Without duplicates
    // the count must stay equal, so nothing may be dropped or added.
    if (has_duplicate_instances(input_text)) {
      EXPECT_LT(instances_after, instances_before);
    } else {
      EXPECT_EQ(instances_after, instances_before);
    }
    std::printf("[ round trip ] %-20s %6zu instances before, %6zu after\n", model.name.c_str(), instances_before,
                instances_after);

    const ReadModel original = read_model(before), shrunk = read_model(after);
    // The comparisons below mean something only if the kernel read back
    // what the model was made with.
    ASSERT_FALSE(original.solids.empty() && original.faces_without_solid == 0);
    for (const Part& part : model.parts) {
      EXPECT_TRUE(std::count(original.names.begin(), original.names.end(), part.name))
          << part.name << " among\n"
          << ::testing::PrintToString(original.names);
      if (!part.layer.empty()) {
        EXPECT_TRUE(std::count(original.layers.begin(), original.layers.end(), part.layer)) << part.layer;
      }
      // Only the presence of some colour is asked for, because an entry joins label name, kind and
      // values and has no plain colour to look up.
      if (part.colour) {
        EXPECT_FALSE(original.colours.empty());
      }
    }
    EXPECT_EQ(shrunk.solids.size(), original.solids.size());
    // A differing count is already reported above; the smaller size keeps the loop within both
    // lists. Since both are sorted, equal models pair up by index.
    for (size_t i = 0; i < std::min(original.solids.size(), shrunk.solids.size()); ++i) {
      EXPECT_TRUE(shrunk.solids[i] == original.solids[i])
          << "solid " << i << ": volume " << original.solids[i].volume << " became " << shrunk.solids[i].volume;
    }
    EXPECT_EQ(shrunk.faces_without_solid, original.faces_without_solid);
    EXPECT_EQ(shrunk.names, original.names);
    EXPECT_EQ(shrunk.colours, original.colours);
    EXPECT_EQ(shrunk.layers, original.layers);
    ++models_checked;
  }
  EXPECT_EQ(models_checked, static_cast<int>(models().size()));
}

TEST_F(RoundTrip, KernelReadsTheShrunkCompressedFileAsTheSameModel) {
  // Written compressed by the tool, inflated by gzip itself, read by the
  // kernel: the same model as the plain output gives.
  ScratchFolder folder;
  // The list must outlive the reference taken from it; models().back() on the temporary would
  // leave the reference dangling.
  const std::vector<Model> all = models();
  const Model& model = all.back();
  const std::string before = folder.path("before.stp"), plain = folder.path("plain.stp");
  const std::string packed = folder.path("packed.stpz"), unpacked = folder.path("unpacked.stp");
  write_model(model, before);
  ASSERT_EQ(run_tool({"-i", before, "-o", plain}).exit_status, 0);
  // The two runs differ only in the output's name, so the ending .stpz is what asks for
  // compression.
  ASSERT_EQ(run_tool({"-i", before, "-o", packed}).exit_status, 0);
  // With -c the text goes to standard output, so gzip need not derive a file name from .stpz. The
  // quotes keep blanks in the folder's path from splitting it.
  ASSERT_EQ(std::system(("gzip -dc '" + packed + "' > '" + unpacked + "'").c_str()), 0);
  EXPECT_EQ(read_file(unpacked), read_file(plain));
  const ReadModel original = read_model(before), shrunk = read_model(unpacked);
  // Two empty lists would compare equal, so the original must have solids before the comparison
  // means anything.
  ASSERT_FALSE(original.solids.empty());
  EXPECT_EQ(shrunk.solids.size(), original.solids.size());
  for (size_t i = 0; i < std::min(original.solids.size(), shrunk.solids.size()); ++i) {
    EXPECT_TRUE(shrunk.solids[i] == original.solids[i]) << "solid " << i;
  }
  EXPECT_EQ(shrunk.names, original.names);
  EXPECT_EQ(shrunk.colours, original.colours);
  EXPECT_EQ(shrunk.layers, original.layers);
}

}  // namespace
}  // namespace p21dedup::testing
