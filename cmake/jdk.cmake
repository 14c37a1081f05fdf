# The JDK that the tests run the JNI backend against: jni.h, libjvm and javac, all
# from one JDK's own layout. JAVA_HOME (a CMake or environment variable) names the JDK;
# without it, the JDK whose javac is on the PATH, its symbolic links resolved, so a
# JDK anywhere works, not only where Debian puts it.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  find_program(BS_JAVAC javac)
  if(BS_JAVAC)
    file(REAL_PATH ${BS_JAVAC} javac_path)
    get_filename_component(jdk_bin ${javac_path} DIRECTORY)
    get_filename_component(JAVA_HOME ${jdk_bin} DIRECTORY)
  endif()
endif()
find_package(Java 17 COMPONENTS Development REQUIRED)
find_package(JNI COMPONENTS JVM REQUIRED)
# The VM's signal chaining, beside libjvm: a program that embeds the VM and then sets a
# handler of its own (an HTTP server ignoring SIGPIPE) links it first, so the VM keeps
# its handlers and the program's are chained behind them.
get_filename_component(jvm_dir ${JAVA_JVM_LIBRARY} DIRECTORY)
find_library(BS_JSIG_LIBRARY jsig PATHS ${jvm_dir} ${jvm_dir}/.. NO_DEFAULT_PATH REQUIRED)
