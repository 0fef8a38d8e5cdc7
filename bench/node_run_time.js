// The Node runner's run alone, without Node's start and the module's compilation:
// the milliseconds from the module's instantiation to the process's exit, written
// to standard error (or appended to $RUN_TIME_LOG, after $RUN_TIME_NAME).
//
//     node bench/node_run_time.js build-web/polyfit_node.js < points.txt > /dev/null
const path = require('path');
const fs = require('fs');

let instantiated = 0;
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = function(...args) {
  return instantiate.apply(this, args).then((result) => {
    instantiated = performance.now();
    return result;
  });
};
process.on('exit', () => {
  const line = `${process.env.RUN_TIME_NAME || 'run'} ${(performance.now() - instantiated).toFixed(1)} ms\n`;
  if (process.env.RUN_TIME_LOG) {
    fs.appendFileSync(process.env.RUN_TIME_LOG, line);
  } else {
    process.stderr.write(line);
  }
});
require(path.resolve(process.argv[2]));
