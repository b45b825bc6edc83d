# Model checks at deeper bounds than the test suite's (a few minutes): the input event queue
# with two readers at a context bound of 2 and one reader at 4.
.PHONY: model-check
model-check: build
	build/tests/model_input_queue two-readers 2
	build/tests/model_input_queue one-reader 4
