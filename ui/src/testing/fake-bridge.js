// A stand-in for the native bridge in unit tests: answers by command name and records
// every call. A handler that throws rejects the call with the thrown value, as the
// native side rejects with its message string.
export function installFakeBridge(handlers = {}) {
  const calls = [];
  const bridge = {
    calls,
    handlers,
    callsOf(command) {
      return calls.filter((call) => call.command === command);
    },
    async invoke(command, args) {
      calls.push({ command, args: structuredClone(args) });
      const handler = handlers[command];
      if (!handler) throw `unknown command ${command}`;
      return handler(args);
    },
  };
  window.quenzar = bridge;
  return bridge;
}

export function sampleStats(overrides = {}) {
  return {
    cpuUsage: 12.5,
    cpuName: 'AMD Ryzen 7 5800X',
    memoryUsed: 8 * 1024 ** 3,
    memoryTotal: 32 * 1024 ** 3,
    swapUsed: 512 * 1024 ** 2,
    swapTotal: 2 * 1024 ** 3,
    diskUsed: 300 * 1024 ** 3,
    diskTotal: 1000 * 1024 ** 3,
    gpu: { name: 'Radeon RX 6600', usage: 40 },
    network: {
      interface: 'enp5s0',
      ip: '192.168.1.20',
      mac: '00:11:22:33:44:55',
      receivedPerSecond: 2048,
      transmittedPerSecond: 512,
      totalReceived: 5 * 1024 ** 3,
      totalTransmitted: 700 * 1024 ** 2,
    },
    operatingSystem: 'Debian GNU/Linux 12',
    ...overrides,
  };
}

// Lets every pending promise callback run.
export function settle() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
