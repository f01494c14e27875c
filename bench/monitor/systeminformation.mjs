// The figures a self-hosted dashboard collects with the npm package `systeminformation`,
// measured the same way as the native sampler: CPU time per complete collection.
// Usage: node systeminformation.mjs ITERATIONS CLOCK_TICKS_PER_SECOND
// Prints one JSON line.
import { readFileSync } from 'node:fs';
import si from 'systeminformation';

const iterations = Number(process.argv[2] ?? 20);
const ticksPerSecond = Number(process.argv[3] ?? 100);

// CPU time of the child processes the package runs (df, lspci, ...), once waited for.
function childrenMicroseconds() {
  const stat = readFileSync('/proc/self/stat', 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  // Fields 16 and 17 of the file (cutime, cstime); the slice starts at field 3.
  return ((Number(fields[13]) + Number(fields[14])) * 1e6) / ticksPerSecond;
}

async function collect() {
  await si.currentLoad();
  await si.mem();
  await si.fsSize();
  await si.networkStats();
  await si.graphics();
  await si.osInfo();
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The first calls set up state (previous load and traffic readings).
await collect();
await collect();

const own = [];
const wall = [];
const childrenStart = childrenMicroseconds();
for (let i = 0; i < iterations; i += 1) {
  const cpuStart = process.cpuUsage();
  const wallStart = process.hrtime.bigint();
  await collect();
  const used = process.cpuUsage(cpuStart);
  own.push(used.user + used.system);
  wall.push(Number(process.hrtime.bigint() - wallStart) / 1000);
}
const childrenMean = (childrenMicroseconds() - childrenStart) / iterations;

console.log(
  JSON.stringify({
    version: si.version(),
    iterations,
    ownMedianUs: median(own),
    childrenMeanUs: childrenMean,
    wallMedianUs: median(wall),
  }),
);
