// The types of the page's copy of uPlot (page/vendor/uPlot.esm.js).
import uPlot from "uplot";
export default uPlot;
