// The recording step: registers the sampled target as a path point when it has moved far enough.
#include <velantor_ros/recorder/recorder.h>

#include <ros/console.h>

bool recordPoint(positionData* pos, const auxData* aux, pointRecord* currentPoint,
                 std::vector<pointRecord>* recordVector, std::vector<pointRecord>* playVector,
                 double nonzero_move) {
  ROS_DEBUG("Registering New DataPoint");
  pos->isNew = false;

  // The step is measured from the last registered point, so slow drift adds up until it counts.
  if (pos->isFirst) {
    recordVector->clear();
    playVector->clear();
    currentPoint->pointNumber = 0;
    currentPoint->dS = 0.0;
  } else if (!recordVector->empty()) {
    currentPoint->dS = e3dist(pos->twist.twist, recordVector->back().point.twist);
  } else {
    currentPoint->dS = e3dist(pos->twist.twist, geometry_msgs::Twist());
  }

  if (!(currentPoint->dS > nonzero_move || pos->isFirst)) return false;
  pos->isFirst = false;
  currentPoint->point = pos->twist;
  currentPoint->pointAux = *aux;
  currentPoint->pointNumber = currentPoint->pointNumber + 1;
  recordVector->push_back(*currentPoint);
  return true;
}
