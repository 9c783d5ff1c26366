# Fuzz targets of the node logic and the file readers; included by cmake/fuzz.cmake when
# VELANTOR_FUZZ is on. Seeds: fuzz/corpus/<name without fuzz_>/.
velantor_fuzz_target(fuzz_recorder_commands SOURCES fuzz/fuzz_recorder_commands.cpp LIBS velantor_recorder_lib)
velantor_fuzz_target(fuzz_recorder_intake SOURCES fuzz/fuzz_recorder_intake.cpp LIBS velantor_recorder_lib)
velantor_fuzz_target(fuzz_follower_intake SOURCES fuzz/fuzz_follower_intake.cpp LIBS velantor_follower_intake_lib)
velantor_fuzz_target(fuzz_path_files SOURCES fuzz/fuzz_path_files.cpp LIBS velantor_path_files_lib)
velantor_fuzz_target(fuzz_csv SOURCES fuzz/fuzz_csv.cpp LIBS velantor_csv_lib velantor_core_lib)
velantor_fuzz_target(fuzz_relay_forward SOURCES fuzz/fuzz_relay_forward.cpp LIBS velantor_relay_lib velantor_comnode_lib)
# The store targets read the templates of the repository's path store.
velantor_source_tree(fuzz_recorder_commands fuzz_path_files)
# Default-constructed publishers are publish no-ops only where ROS assertions are off.
target_compile_definitions(fuzz_relay_forward PRIVATE NDEBUG)
