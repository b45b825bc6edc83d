# Model checks at deeper bounds than the test suite's, about five minutes on the development
# machine: the input event queue with two readers at a context bound of 2 (16.5 million
# executions, 90 s) and one reader at 4 (43.5 million, 185 s).
.PHONY: model-check
model-check: build
	build/tests/input_queue_model two-readers 2
	build/tests/input_queue_model one-reader 4
