// The recorder's context as its main uses it: the callbacks and the recording step on one record
// of the node's state, on real path files in a temporary store.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <velantor_ros/recorder/recorder_context.h>

#include "test_recorder_support.h"
#include "velantor_path_store.h"

using namespace velantor;

using velantor::test::recorder::text;

namespace {

std::string target(double x, double y, double z) {
  return R"({"type":"cartesian","mode":"pos","value":{"x":)" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
         ",\"z\":" + std::to_string(z) + R"(,"rx":0,"ry":0,"rz":0}})";
}

// Taught, saved and opened again through the context alone: the pair reloads to the points that
// the recording step registered, with the outputs of each, into the vector that playback reads.
TEST(RecorderContext, TaughtPointsSaveAndReloadThroughOneRecord) {
  ros::Time::init();
  velantor::test::recorder::TempDir tmp;
  RecorderContext ctx;
  // The store's directories and templates; the context's own vectors stay bound.
  velantor::test::makePathStore(tmp.path, VELANTOR_SOURCE_DIR, ctx.file_data, ctx.recordVector, ctx.playVector);
  ctx.nonzero_move = 0.005;

  commandCallback(
      text(R"({"command":"RECORD","params":{"action":"start","lock":{"lx":false,"ly":false,"lz":false,)"
           R"("lrx":false,"lry":false,"lrz":false},"metadata":{"name":"ctx","code":"C","ds":0.05,"dt":1}}})"),
      ctx);
  ASSERT_TRUE(ctx.is.isRecording);
  const std::vector<double> xs = {0.5, 0.503, 0.52, 0.54};  // the second is too close to the first
  for (std::size_t k = 0; k < xs.size(); ++k) {
    stateCallback(text(R"({"digital":{"DO1":)" + std::string(k % 2 ? "true" : "false") + R"(},"analog":{}})"), ctx);
    coordinateCallback(text(target(xs[k], 0.1, 0.3)), ctx);
    recordingStep(ctx);
  }
  EXPECT_FALSE(recordingStep(ctx)) << "no new target, no point";
  const std::vector<pointRecord> taught = ctx.recordVector;
  ASSERT_EQ(taught.size(), 3u);
  commandCallback(text(R"({"command":"RECORD","params":{"action":"stop"}})"), ctx);
  ASSERT_FALSE(ctx.is.isRecording);
  EXPECT_TRUE(ctx.recordVector.empty());

  commandCallback(text(R"({"command":"OPEN","params":{"action":"open","metadata":{"name":"ctx","plot":false}}})"), ctx);
  ASSERT_TRUE(ctx.is.isFileOpen);
  ASSERT_EQ(ctx.playVector.size(), taught.size());
  for (std::size_t k = 0; k < taught.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(ctx.playVector[k].point.twist.linear.x, taught[k].point.twist.linear.x, 1e-6);
    EXPECT_NEAR(ctx.playVector[k].dS, taught[k].dS, 1e-6);
    EXPECT_EQ(ctx.playVector[k].pointAux.digital, taught[k].pointAux.digital);
  }
}

}  // namespace
