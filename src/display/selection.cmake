# Selection and clipboard: the engine (no Qt) and the Qt side the main window owns.
lanvista_engine(lanvista_selection Selection.cpp)
target_link_libraries(lanvista_selection PUBLIC lanvista_terminal lanvista_config)

lanvista_qt(lanvista_selection_ui SelectionController.h SelectionController.cpp)
target_link_libraries(lanvista_selection_ui PUBLIC lanvista_selection lanvista_display Qt6::Gui Qt6::Widgets)
