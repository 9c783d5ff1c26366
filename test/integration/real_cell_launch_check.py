#!/usr/bin/python3
"""The launch files, read by roslaunch itself without starting anything.

What move_group would be given on a cell (parameters and nodes), checked against the robot
description and the simulated arm: every file the launch files name exists and parses, the
controller MoveIt executes through covers exactly the arm's joints and is one that
velantor_sim_arm serves, the planning pipeline and the group's planner exist. The motion-planning
stack itself is not needed: roslaunch only reads the files. Every node that any launch file
starts writes its console lines as they happen, and the relay is started again when it ends.

Run inside the package's devel environment (env.sh), with the source folder as argument.
"""
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import yaml

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
LAUNCH = os.path.join(SOURCE, "launch")


def roslaunch(*args, env=None):
    run = subprocess.run(["roslaunch", *args], capture_output=True, text=True, timeout=120, env=env)
    if run.returncode != 0:
        raise AssertionError("roslaunch %s failed:\n%s%s" % (" ".join(args), run.stdout, run.stderr))
    return run.stdout


def params(launch_file, *args):
    """The parameter tree the launch file sets, nested by namespace ("/a/b" is tree["a"]["b"])."""
    tree = {}
    for name, value in yaml.safe_load(roslaunch("--dump-params", os.path.join(LAUNCH, launch_file), *args)).items():
        *namespaces, leaf = name.strip("/").split("/")
        node = tree
        for ns in namespaces:
            node = node.setdefault(ns, {})
        node[leaf] = value
    return tree


def nodes(launch_file, *args, env=None):
    return roslaunch("--nodes", os.path.join(LAUNCH, launch_file), *args, env=env).split()


def read(relative):
    with open(os.path.join(SOURCE, relative)) as f:
        return f.read()


def arm_joints():
    """Movable joints of robot/ur10.urdf, in chain order."""
    robot = ET.fromstring(read("robot/ur10.urdf"))
    return [j.get("name") for j in robot.iter("joint") if j.get("type") != "fixed"]


class RealCellLaunch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = params("real_cell.launch")

    def test_description_and_planning_context_come_from_this_package(self):
        self.assertEqual(self.p["robot_description"], read("robot/ur10.urdf"))
        self.assertEqual(self.p["robot_description_semantic"], read("robot/ur10.srdf"))
        srdf = ET.fromstring(read("robot/ur10.srdf"))
        groups = [g.get("name") for g in srdf.iter("group")]
        self.assertIn("manipulator", groups)
        # Inverse kinematics is solved for the chain groups; a group of links (the end
        # effector) needs no solver.
        chains = [g.get("name") for g in srdf.iter("group") if g.find("chain") is not None]
        self.assertIn("manipulator", chains)
        for group in chains:
            self.assertIn(group, self.p["robot_description_kinematics"],
                          "no kinematics solver for planning group %s" % group)
            self.assertTrue(self.p["robot_description_kinematics"][group].get("kinematics_solver"))
        limits = self.p["robot_description_planning"]["joint_limits"]
        self.assertEqual(sorted(limits), sorted(arm_joints()))

    def test_move_group_executes_through_the_driver_controller_of_the_arms_joints(self):
        mg = self.p["move_group"]
        self.assertEqual(mg["moveit_controller_manager"], "moveit_simple_controller_manager/MoveItSimpleControllerManager")
        controllers = mg["controller_list"]
        defaults = [c for c in controllers if c.get("default")]
        self.assertEqual(len(defaults), 1, "one default controller for the arm")
        c = defaults[0]
        self.assertEqual(c["type"], "FollowJointTrajectory")
        self.assertEqual(sorted(c["joints"]), sorted(arm_joints()))
        action = "/%s/%s" % (c["name"], c["action_ns"])
        self.assertEqual(action, "/pos_based_pos_traj_controller/follow_joint_trajectory")

        # velantor_sim_arm serves "<ns>/follow_joint_trajectory" for each command topic "<ns>/command",
        # and the stand-ins' move group sends to the same controller: one configuration for both stacks.
        cell = yaml.safe_load(read("config/velantor.yaml"))
        served = [t[: -len("/command")] + "/follow_joint_trajectory"
                  for t in cell["velantor_sim_arm"]["command_topics"] if t.endswith("/command")]
        self.assertIn(action, served)
        self.assertEqual(cell["velantor_motion"]["controller_command_topic"], "/%s/command" % c["name"])
        execution = mg["trajectory_execution"]
        self.assertEqual(execution["allowed_execution_duration_scaling"],
                         cell["velantor_motion"]["allowed_execution_duration_scaling"])
        self.assertEqual(execution["allowed_goal_duration_margin"], cell["velantor_motion"]["allowed_goal_duration_margin"])
        self.assertEqual(execution["allowed_start_tolerance"], cell["velantor_motion"]["allowed_start_tolerance"])

    def test_default_pipeline_is_ompl_with_a_planner_for_the_group(self):
        mg = self.p["move_group"]
        pipeline = mg["planning_pipelines"][mg["default_planning_pipeline"]]
        self.assertEqual(pipeline["planning_plugin"], "ompl_interface/OMPLPlanner")
        adapters = pipeline["request_adapters"].split()
        self.assertEqual(adapters[0], "default_planner_request_adapters/AddTimeOptimalParameterization")
        group = pipeline["manipulator"]
        self.assertIn(group["default_planner_config"], group["planner_configs"])
        for name in group["planner_configs"]:
            self.assertTrue(pipeline["planner_configs"][name]["type"].startswith("geometric::"))

    def test_nodes_of_the_cell_and_of_the_laptop_variant(self):
        self.assertEqual(nodes("real_cell.launch"),
                         ["/move_group", "/velantor_relay", "/velantor_recorder", "/velantor_follower",
                          "/velantor_feedback"])
        self.assertEqual(nodes("real_cell.launch", "nodes:=false"), ["/move_group"])
        with_sim = nodes("real_cell.launch", "sim_arm:=true")
        self.assertIn("/velantor_sim_arm", with_sim)
        self.assertIn("/robot_state_publisher", with_sim)

    def test_motion_test_starts_move_group_on_the_installed_stack_only(self):
        def with_stack(stack, *args):
            env = dict(os.environ)
            env.pop("VELANTOR_MOTION_STACK", None)
            if stack:
                env["VELANTOR_MOTION_STACK"] = stack
            return nodes("motion_test.launch", *args, env=env)
        cases = [("real", (), True), ("standin", (), False), (None, (), False),
                 ("real", ("move_group:=false",), False), ("standin", ("move_group:=true",), True)]
        for stack, args, starts in cases:
            with self.subTest(stack=stack, args=args):
                started = with_stack(stack, *args)
                self.assertIn("/velantor_test", started)
                self.assertIn("/velantor_sim_arm", started)
                self.assertEqual("/move_group" in started, starts)

    def test_move_group_alone_takes_another_controller_file(self):
        mg_only = params("move_group.launch")
        self.assertNotIn("robot_description", mg_only, "the driver's description is left alone by default")
        fd, other = tempfile.mkstemp(suffix=".yaml")
        with os.fdopen(fd, "w") as f:
            yaml.safe_dump({"controller_list": [{"name": "scaled_pos_joint_traj_controller",
                                                 "action_ns": "follow_joint_trajectory",
                                                 "type": "FollowJointTrajectory", "default": True,
                                                 "joints": arm_joints()}]}, f)
        try:
            mg = params("move_group.launch", "controllers:=" + other)["move_group"]
        finally:
            os.remove(other)
        self.assertEqual([c["name"] for c in mg["controller_list"]], ["scaled_pos_joint_traj_controller"])


# Arguments a launch file cannot be read without.
REQUIRED_ARGS = {"screenshot-replay.launch": ["meta_dir:=meta/", "data_dir:=data/"]}


class NodesOfEveryLaunchFile(unittest.TestCase):
    """What every launch file of the package gives the nodes it starts, read by roslaunch's own loader."""

    @classmethod
    def setUpClass(cls):
        import roslaunch.config

        # The launch files keep a value the caller has set; these checks are about their own.
        os.environ.pop("ROSCONSOLE_STDOUT_LINE_BUFFERED", None)
        cls.nodes = {}
        for name in sorted(os.listdir(LAUNCH)):
            if name.endswith(".launch"):
                args = REQUIRED_ARGS.get(name, []) + (["sim_arm:=true", "rviz:=true"] if name == "real_cell.launch" else [])
                config = roslaunch.config.load_config_default([(os.path.join(LAUNCH, name), args)], None)
                cls.nodes[name] = config.nodes
        assert "sim_demo.launch" in cls.nodes and cls.nodes["sim_demo.launch"], "no launch files read"

    def test_every_node_writes_its_console_lines_as_they_happen(self):
        # Without it a node's stdout sent to a file (roslaunch ... >cell.log) holds its INFO lines
        # until the node ends.
        for name, nodes in self.nodes.items():
            for n in nodes:
                self.assertEqual(dict(n.env_args).get("ROSCONSOLE_STDOUT_LINE_BUFFERED"), "1",
                                 "%s starts %s without line-buffered console output" % (name, n.name))

    def test_the_relay_is_started_again_when_it_ends(self):
        relays = 0
        for name, nodes in self.nodes.items():
            for n in nodes:
                if n.type == "velantor_relay":
                    relays += 1
                    self.assertTrue(n.respawn, "%s does not start the relay again when it ends" % name)
                    self.assertGreater(n.respawn_delay, 0, "%s restarts the relay in a busy loop" % name)
        self.assertGreaterEqual(relays, 3, "sim_demo, real_cell and velantor_nodes each start the relay")

if __name__ == "__main__":
    unittest.main(verbosity=2)
