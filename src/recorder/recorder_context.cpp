/*
 * Binds the recorder's callbacks and its recording step to one context, passing members by address
 * so that they all work on the same data.
 */
#include <velantor_ros/recorder/recorder_context.h>

namespace velantor {

RecorderContext::RecorderContext() {
  // These pointers lead into this same object, so they hold only while it stays in place.
  file_data.recordVect = &recordVector;
  file_data.playVect = &playVector;
  commands.play = &play_data;
  commands.intake = &coordinate_intake;
}

void commandCallback(const std_msgs::String::ConstPtr& msg, RecorderContext& ctx) {
  commandCallback(msg, &ctx.is, &ctx.pos_data, &ctx.rviz_data, &ctx.file_data, &ctx.commands);
}

void coordinateCallback(const std_msgs::String::ConstPtr& msg, RecorderContext& ctx) {
  coordinateCallback(msg, &ctx.is, &ctx.pos_data, &ctx.coordinate_intake);
}

void stateCallback(const std_msgs::String::ConstPtr& msg, RecorderContext& ctx) {
  stateCallback(msg, &ctx.is, &ctx.aux_data);
}

bool recordingStep(RecorderContext& ctx) {
  // recordPoint() clears isNew, so one sample is not measured twice.
  if (!ctx.is.isRecording || !ctx.pos_data.isNew) return false;
  return recordPoint(&ctx.pos_data, &ctx.aux_data, &ctx.currentPoint, ctx.file_data.recordVect, ctx.file_data.playVect,
                     ctx.nonzero_move, &ctx.robot_data);
}

}  // namespace velantor
