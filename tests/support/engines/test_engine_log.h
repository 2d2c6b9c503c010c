// What a Windows test engine records, read by the test through the engine's
// own export "engine_log".
#pragma once

struct EngineLog {
    volatile long main2_calls = 0;
    volatile long main2_returns = 0;
    volatile long exit2_calls = 0;
    int first = -1;  // the last main2's arguments
    char identifier[64] = {};
    bool third_null = false;
};

typedef const EngineLog* (*EngineLogFunction)();
