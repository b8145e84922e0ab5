// interchange-formats.js: the converter between engine documents and other
// applications' files. A classic script, evaluated afresh for every request after the
// shared codecs ("interchange-fflate.js", "interchange-codecs.js") and the formats'
// readers and writers ("interchange-svg.js"):
// BrevantInterchange.bridge(requestJSON) answers the reply as JSON text, or throws an
// Error whose message the user reads. The top level only defines functions, so that
// loading costs nothing.
//
// Requests: {"operation": "formats"} for the file name extensions it reads (lower case),
// {"operation": "import", "name", "data"} for a file, {"operation": "export",
// "format", "document", "pageID", "rasters"?} for a file of another application (the
// "pptx-plan" format asks which pages need a picture), {"operation": "paths", ...} for
// the vector content of a placed PDF page. Each format answers once its reader or writer
// is here; until then its request is refused with a sentence naming it.

var BrevantInterchange = (function () {
  'use strict';

  // The extensions whose files the import reads; the others are refused below.
  const READS = ['svg'];

  const IMPORTS = {
    idml: 'IDML files cannot be imported yet.',
    psd: 'PSD files cannot be imported yet.',
    psb: 'PSB files cannot be imported yet.',
    indd: 'InDesign documents cannot be read directly. Export IDML from InDesign and import that file.',
  };

  const EXPORTS = {
    pptx: 'PowerPoint export is not available yet.',
    'pptx-plan': 'PowerPoint export is not available yet.',
    idml: 'InDesign export is not available yet.',
    psd: 'Photoshop export is not available yet.',
  };

  function extensionOf(name) {
    const base = String(name).split('/').pop();
    const dot = base.lastIndexOf('.');
    return dot > 0 ? base.slice(dot + 1).toLowerCase() : '';
  }

  // The converter's own refusals carry their sentence; anything else the script meets is
  // a fault of the file that the user reads as one.
  function converted(run, failure) {
    try {
      return run();
    } catch (error) {
      if (error instanceof InterchangeCodecs.Refusal) throw new Error(error.message);
      if (error instanceof RangeError) throw new Error('The file is too large or too complex to convert.');
      throw new Error(failure);
    }
  }

  function importFile(request) {
    const name = typeof request.name === 'string' ? request.name : '';
    const extension = extensionOf(name);
    if (extension === 'svg') {
      return converted(() => {
        const bytes = InterchangeCodecs.decodeBase64(typeof request.data === 'string' ? request.data : '');
        return InterchangeSVG.importSVG(bytes, String(name).split('/').pop());
      }, 'This SVG file could not be read.');
    }
    if (Object.prototype.hasOwnProperty.call(IMPORTS, extension)) throw new Error(IMPORTS[extension]);
    throw new Error('This file type cannot be imported.');
  }

  function exportFile(request) {
    const format = typeof request.format === 'string' ? request.format : '';
    if (format === 'svg') {
      return converted(
        () => InterchangeSVG.exportSVG(request.document, request.pageID),
        'The page could not be written as SVG.',
      );
    }
    if (Object.prototype.hasOwnProperty.call(EXPORTS, format)) throw new Error(EXPORTS[format]);
    throw new Error('This export format is not supported.');
  }

  function bridge(requestJSON) {
    let request;
    try {
      request = JSON.parse(requestJSON);
    } catch (error) {
      throw new Error('The conversion request is not valid JSON.');
    }
    if (request === null || typeof request !== 'object' || Array.isArray(request)) {
      throw new Error('The conversion request is not an object.');
    }
    switch (request.operation) {
      case 'formats':
        return JSON.stringify({ imports: READS });
      case 'import':
        return JSON.stringify(importFile(request));
      case 'export':
        return JSON.stringify(exportFile(request));
      case 'paths':
        throw new Error('PDF import is not available yet.');
      default:
        throw new Error('Unknown conversion request.');
    }
  }

  return { bridge };
})();
